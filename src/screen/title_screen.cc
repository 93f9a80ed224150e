#include "screen/title_screen.h"

#include <string>

#include "screen/cell_writer.h"
#include "screen/progress_display.h"

namespace vukro {

namespace {

// The logo as it looks, drawn with the block glyphs and converted to code
// page 437 once. Rows 1-3 are 54 cells, rows 4-8 57: the lower-case letters
// sit on rows 4-7 and the "o" reaches further right than anything above it.
// Row 8 stays blank, since nothing reaches below the letters and its first
// 21 cells carry the version label.
constexpr std::array<std::string_view, 8> kLogoArt = {
    "███      ███             ███                          ",
    "▀██▄    ▄██▀             ███                          ",
    " ███    ███              ███                          ",
    "  ███  ███    ███   ███  ███  ▄██▀  ███▄████▄  ▄████████▄",
    "  ▀██▄▄██▀    ███   ███  ███▄██▀    ███▀   ▀▀  ███    ███",
    "   ▀████▀     ███  ▄███  ███▀██▄    ███        ███    ███",
    "    ▀██▀      ▀█████▀██  ███  ▀██▄  ███        ▀████████▀",
    "                                                         ",
};

// Code page 437 byte of each glyph the art uses.
std::string ToCp437(std::string_view art) {
  struct Glyph {
    std::string_view utf8;
    char cp437;
  };
  static constexpr Glyph kGlyphs[] = {
      {"█", '\xDB'}, {"▄", '\xDC'}, {"▌", '\xDD'}, {"▐", '\xDE'}, {"▀", '\xDF'}, {" ", ' '},
  };
  std::string bytes;
  while (!art.empty()) {
    std::size_t taken = 1;  // a byte of anything else is skipped
    for (const Glyph& glyph : kGlyphs) {
      if (art.starts_with(glyph.utf8)) {
        bytes.push_back(glyph.cp437);
        taken = glyph.utf8.size();
        break;
      }
    }
    art.remove_prefix(taken);
  }
  return bytes;
}

// One piece of a frame row: a colour and the bytes written in it.
struct Piece {
  std::uint8_t attr;
  std::string_view bytes;
};

constexpr std::uint8_t kWhite = 15;
constexpr std::uint8_t kGrey = 7;

// Rows 10 and 13 as nine pieces each; 0xFE squares, 0xF0 three bars, "=",
// and 0xC4 horizontal lines whose colour changes along the row.
constexpr Piece kTopEdge[] = {
    {kWhite, "\xFE\xFE\xF0=\xC4\xC4"},
    {kGrey, "\xC4\xC4\xC4\xC4\xC4"},
    {kWhite, "\xC4\xC4\xC4\xC4\xC4\xC4"},
    {kGrey, "\xC4\xC4\xC4\xC4\xC4"},
    {kWhite, "\xC4\xC4"},
    {kGrey, "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"},
    {kWhite, "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"},
    {kGrey, "\xC4\xC4\xC4\xC4\xC4\xC4\xC4"},
    {kWhite, "\xC4\xC4=\xF0\xFE\xFE"},
};
constexpr Piece kBottomEdge[] = {
    {kWhite, "\xFE\xFE\xF0=\xC4\xC4\xC4\xC4\xC4\xC4\xC4"},
    {kGrey, "\xC4\xC4\xC4"},
    {kWhite, "\xC4\xC4\xC4\xC4\xC4\xC4"},
    {kGrey, "\xC4\xC4\xC4\xC4\xC4\xC4"},
    {kWhite, "\xC4\xC4\xC4"},
    {kGrey, "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"},
    {kWhite, "\xC4\xC4\xC4\xC4\xC4"},
    {kGrey, "\xC4\xC4\xC4\xC4"},
    {kWhite, "\xC4\xC4\xC4\xC4=\xF0\xFE\xFE"},
};

constexpr char kSquare = '\xFE';
constexpr int kFrameLeft = 13;
constexpr int kFrameRight = 66;

void WriteEdge(Console& console, int row, const Piece (&pieces)[9]) {
  console.MoveCursor(kFrameLeft, row);
  for (const Piece& piece : pieces) {
    console.currentAttr = piece.attr;
    console.WriteText(piece.bytes);
  }
}

void WriteAt(Console& console, int column, int row, std::string_view text) {
  console.MoveCursor(column, row);
  console.WriteText(text);
}

}  // namespace

const std::array<std::string_view, 8>& LogoRows() {
  static const std::array<std::string, 8> bytes = [] {
    std::array<std::string, 8> rows;
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = ToCp437(kLogoArt[i]);
    return rows;
  }();
  static const std::array<std::string_view, 8> views = [] {
    std::array<std::string_view, 8> rows;
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = bytes[i];
    return rows;
  }();
  return views;
}

void DrawTitle(Console& console, std::string_view versionLabel) {
  console.ClearScreen();
  const auto& logo = LogoRows();
  for (int row = 1; row <= 8; ++row) CellWrite(console, 11, row, 7, 0, logo[row - 1]);
  CellWrite(console, 11, 8, 8, 0, versionLabel);
}

void DrawFrame(Console& console, std::string_view versionLabel) {
  DrawTitle(console, versionLabel);
  WriteEdge(console, 10, kTopEdge);

  console.currentAttr = kWhite;
  WriteAt(console, kFrameLeft, 11, std::string_view(&kSquare, 1));
  WriteAt(console, kFrameRight, 11, std::string_view(&kSquare, 1));
  console.currentAttr = kGrey;
  WriteAt(console, 20, 11, "[");
  WriteAt(console, 58, 11, "]");

  console.currentAttr = kWhite;
  WriteAt(console, kFrameLeft, 12, std::string_view(&kSquare, 1));
  WriteAt(console, kFrameRight, 12, std::string_view(&kSquare, 1));
  console.currentAttr = kGrey;
  WriteAt(console, 25, 12, "[" + std::string(26, kBarDot) + "]");

  WriteEdge(console, 13, kBottomEdge);
}

}  // namespace vukro
