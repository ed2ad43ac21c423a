// MouseText in Unicode, both ways: the characters of Symbols for Legacy
// Computing and their like that stand for AppleWorks's MouseText bytes
// (C0..DF). The two Apple logos have none and travel as the letter
// AppleWorks stores.
#pragma once

#include <array>
#include <cstdint>

namespace kelvaro::office {

inline constexpr std::uint8_t MOUSETEXT_FIRST = 0xC0;

// By MouseText character (its code less C0); 0 where Unicode has none.
inline constexpr std::array<char32_t, 32> MOUSETEXT_CHARS{
    0,       0,       0x1FBB0, 0x231B,  0x2713,  0x1FBB1, 0x1FBB2, 0x1FBB3,  // @ A B C D E F G
    0x2190,  0x2026,  0x2193,  0x2191,  0x2594,  0x21B5,  0x2588,  0x1FBB5,  // H I J K L M N O
    0x1FBB6, 0x1FBB7, 0x1FBB8, 0x2500,  0x1FB7C, 0x2192,  0x2592,  0x1FB90,  // P Q R S T U V W
    0x1FBB9, 0x1FBBA, 0x2595,  0x25C6,  0x1FB80, 0x1FBBB, 0x1FBBC, 0x258F,   // X Y Z [ \ ] ^ _
};

// The MouseText byte a character stands for; 0 when it is none.
constexpr std::uint8_t mousetext_byte(char32_t u) {
  for (std::uint8_t i = 0; i < MOUSETEXT_CHARS.size(); ++i)
    if (u != 0 && MOUSETEXT_CHARS[i] == u) return static_cast<std::uint8_t>(MOUSETEXT_FIRST + i);
  return 0;
}
static_assert(mousetext_byte(0x2713) == 0xC4 && mousetext_byte(0x258F) == 0xDF && mousetext_byte('A') == 0);

}  // namespace kelvaro::office
