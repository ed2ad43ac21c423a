// The identity strings of the programs: what the banner, the log
// header, the closing lines and the termination line say.
#pragma once

#include <array>
#include <string_view>

namespace kelvaro::fw {

enum class ProgramId : unsigned char {
  SHEETIN, SHEETOUT, BASEOUT, WORDSIN, BASEIN, WORDSOUT,
  ROWSOUT, ROWSIN, PLAINOUT, TEXTOUT, TEXTIN,
  // The OpenDocument writers, beside the eleven.
  WORDSODT, SHEETODS, BASEODS,
  // Today's documents and sheets into AppleWorks.
  DOCIN, CALCIN, CALCDB,
};

// Ends in a blank, as the program names do, so that the next piece of text can follow directly.
inline constexpr std::string_view PRODUCT = "KELVARO (t.m.) ";
inline constexpr std::string_view COPYRIGHT =
    "Copyright (c) 1989 Kelvaro Software Systems. All rights reserved.";

// The rows fill this by position, and the seven texts share one type: reordering fields, or
// swapping two strings in a row, still compiles but puts a text in the wrong place. The views
// point at string literals, so copies own nothing and never dangle.
struct Identity {
  ProgramId id;
  std::string_view command;      // lower-case program file name
  std::string_view name;         // program-name string, with its blank
  // Complete text with its date, not a number to compare: TEXTOUT has 1.3 where TEXTIN has 1.30.
  std::string_view version;
  std::string_view description;  // log header
  std::string_view termination;  // last screen line of FATAL
  // Codes differ in letter and case between rows (BASEIN mixes #c, #L, #C and #W), so keep both
  // when editing a text.
  std::string_view closing;      // closing lines of the log, a # format
  std::string_view converts;     // one line for the host's help
};

inline constexpr std::array<Identity, 17> IDENTITIES{{
    {ProgramId::SHEETIN, "sheetin", "SHEETIN ", "Version 1.30 (01/04/89)",
     "Diagnostics for conversion of Lotus 123 file to AppleWorks Spreadsheet",
     "*** SHEETIN TERMINATED. ***",
     "#c#w cells with out-of-sequence rows found.#c#CTranslation complete.#C",
     "Lotus 1-2-3 worksheet to AppleWorks spreadsheet"},
    {ProgramId::SHEETOUT, "sheetout", "SHEETOUT ", "Version 1.31 (04/04/89)",
     "Diagnostics for conversion of AppleWorks Spreadsheet to Lotus 123",
     "*** SHEETOUT TERMINATED. ***", "#CTranslation completed.#C",
     "AppleWorks spreadsheet to Lotus 1-2-3 worksheet"},
    {ProgramId::BASEOUT, "baseout", "BASEOUT ", "Version 1.30 (02/03/89)",
     "Diagnostics for conversion of AppleWorks Data Base file to dBase III",
     "*** BASEOUT TERMINATED. ***",
     "#C#w null Apple records discarded#CTranslation completed after #W Apple records.#C",
     "AppleWorks data base to dBase III"},
    {ProgramId::WORDSIN, "wordsin", "WORDSIN ", "Version 1.30 (01/04/89)",
     "Diagnostics for conversion of WordPerfect file to AppleWorks Word Processor ",
     "*** WORDSIN TERMINATED. ***", "#CTranslation complete.#C",
     "WordPerfect document to AppleWorks word processor"},
    {ProgramId::BASEIN, "basein", "BASEIN ", "Version 1.30 (01/04/89)",
     "Diagnostics for conversion of dBaseIII file to AppleWorks Data Base",
     "*** BASEIN TERMINATED. ***",
     "#c#L Deleted dBase records ignored.#c#CTranslation completed after #W records.#C",
     "dBase III to AppleWorks data base"},
    {ProgramId::WORDSOUT, "wordsout", "WORDSOUT ", "Version 1.30 (01/04/89)",
     "Diagnostics for conversion of AppleWorks Word Processor file to WordPerfect",
     "*** WORDSOUT TERMINATED. ***", "#CTranslation completed.#C",
     "AppleWorks word processor to WordPerfect document"},
    {ProgramId::ROWSOUT, "rowsout", "ROWSOUT ", "Version 1.30 (02/20/89)",
     "Diag. for conversion of AppleWorks Data Base file to Delimited Text File",
     "*** ROWSOUT TERMINATED. ***",
     "#C#w null Apple records discarded#CTranslation completed after #W Apple records.#C",
     "AppleWorks data base to delimited text"},
    {ProgramId::ROWSIN, "rowsin", "ROWSIN ", "Version 1.30 (01/04/89)",
     "Diag. for conversion of Delimited text file to AppleWorks Data Base",
     "*** ROWSIN TERMINATED. ***", "#CTranslation completed after #W records.#C",
     "delimited text to AppleWorks data base"},
    {ProgramId::PLAINOUT, "plainout", "PLAINOUT ", "Version 1.30 (01/04/89)",
     "Diag. for conversion of AppleWorks Word Processor file to Generic Word Proc.",
     "*** PLAINOUT TERMINATED. ***", "#CTranslation completed.#C",
     "AppleWorks word processor to generic word-processor text"},
    {ProgramId::TEXTOUT, "textout", "TEXTOUT ", "Version 1.3 (01/04/89)",
     "Diagnostics for conversion of Apple text file to DOS ASCII text file",
     "*** TEXTOUT TERMINATED. ***", "#CTranslation completed.#C",
     "Apple text file to DOS ASCII text file"},
    {ProgramId::TEXTIN, "textin", "TEXTIN ", "Version 1.30 (01/04/89)",
     "Diagnostics for conversion of DOS ASCII text to Apple text file",
     "*** TEXTIN TERMINATED. ***", "#CTranslation completed#C",
     "DOS ASCII text file to Apple text file"},
    {ProgramId::WORDSODT, "wordsodt", "WORDSODT ", "Version 1.00 (01/05/27)",
     "Diagnostics for conversion of AppleWorks Word Processor file to OpenDocument Text",
     "*** WORDSODT TERMINATED. ***", "#CTranslation completed.#C",
     "AppleWorks word processor to OpenDocument text (.odt)"},
    {ProgramId::SHEETODS, "sheetods", "SHEETODS ", "Version 1.00 (01/05/27)",
     "Diagnostics for conversion of AppleWorks Spreadsheet to OpenDocument Spreadsheet",
     "*** SHEETODS TERMINATED. ***", "#CTranslation completed.#C",
     "AppleWorks spreadsheet to OpenDocument spreadsheet (.ods)"},
    {ProgramId::BASEODS, "baseods", "BASEODS ", "Version 1.00 (01/05/27)",
     "Diagnostics for conversion of AppleWorks Data Base file to OpenDocument Spreadsheet",
     "*** BASEODS TERMINATED. ***",
     "#C#w null Apple records discarded#CTranslation completed after #W Apple records.#C",
     "AppleWorks data base to OpenDocument spreadsheet (.ods)"},
    {ProgramId::DOCIN, "docin", "DOCIN ", "Version 1.00 (01/05/27)",
     "Diag. for conversion of word-processor document to AppleWorks Word Processor",
     "*** DOCIN TERMINATED. ***", "#CTranslation complete.#C",
     "WordPerfect 5/6, Works, Mac, DOCX or ODT document to AppleWorks word processor"},
    {ProgramId::CALCIN, "calcin", "CALCIN ", "Version 1.00 (01/05/27)",
     "Diag. for conversion of spreadsheet to AppleWorks Spreadsheet",
     "*** CALCIN TERMINATED. ***", "#CTranslation complete.#C",
     "Lotus, Quattro Pro, Works, XLSX or ODS spreadsheet to AppleWorks spreadsheet"},
    {ProgramId::CALCDB, "calcdb", "CALCDB ", "Version 1.00 (01/05/27)",
     "Diag. for conversion of spreadsheet to AppleWorks Data Base",
     "*** CALCDB TERMINATED. ***", "#CTranslation completed after #W records.#C",
     "XLSX or ODS spreadsheet to AppleWorks data base"},
}};

// Indexes without a range check, so `id` must be one of the named enumerators. The reference stays
// valid for the whole run.
constexpr const Identity& identity(ProgramId id) {
  return IDENTITIES[static_cast<std::size_t>(id)];
}

}  // namespace kelvaro::fw
