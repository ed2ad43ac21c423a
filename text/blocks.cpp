#include "text/blocks.hpp"

#include "framework/framework.hpp"

namespace kelvaro::text {

Blocks B;

void reset_blocks() { fw::clear_storage(B); }

void GET_BLOCK() {
  B.IN_LEN = fw::READ_BLOCK(fw::IN_FILE, B.IN_BLOCK);
  B.IN_POS = 0;
}

void write_out_block() {
  fw::WRITE_BLOCK(fw::OUT_FILE, std::span(B.OUT_BLOCK.data(), B.OUT_LEN));
  B.OUT_LEN = 0;
}

void XLATE_FILE(void (*xlate_block)(), void (*at_end)()) {
  B.OUT_LEN = 0;
  B.IN_POS = 0;
  // Only a read of 0 bytes ends the input; a short block is converted too.
  do {
    xlate_block();
    GET_BLOCK();
  } while (B.IN_LEN != 0);
  if (at_end) at_end();
  if (B.OUT_LEN) write_out_block();
}

void text_closing() { fw::WRITE_CLOSING(); }

}  // namespace kelvaro::text
