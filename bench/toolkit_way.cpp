// The same delimited check done the toolkit's way, for comparison only: wxTextInputStream with
// wxConvAuto over an unbuffered wxFileInputStream, ReadLine, and wxStringTokenizer.
// Usage: ordano-toolkit-way FILE [DELIMITER]
#include <wx/convauto.h>
#include <wx/init.h>
#include <wx/tokenzr.h>
#include <wx/txtstrm.h>
#include <wx/wfstream.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: ordano-toolkit-way FILE [DELIMITER]\n", stderr);
    return 2;
  }
  wxInitializer toolkit;
  if (!toolkit.IsOk()) return 2;
  const wxString delimiter = argc > 2 ? wxString::FromUTF8(argv[2]) : wxString(",");
  wxFileInputStream file(wxString::FromUTF8(argv[1]));
  // The separators serve only word reads; ReadLine returns whole lines, and wxConvAuto takes the
  // encoding from a byte-order mark.
  wxTextInputStream text(file, " \t", wxConvAuto());
  unsigned long line_number = 0;
  std::size_t reference = 0;
  std::size_t current = 0;
  while (file.CanRead()) {
    // Tested before the next read, so line_number already counts the differing line: a mismatch on
    // the fifth line prints 5.
    if (current != reference) break;
    const wxString line = text.ReadLine();
    if (!line.empty()) {
      // Empty tokens count, so 'a,,b' and 'a,b,' both have three fields.
      wxStringTokenizer tokens(line, delimiter, wxTOKEN_RET_EMPTY_ALL);
      current = tokens.CountTokens();
      if (reference == 0) {
        reference = current;
        if (reference <= 1) {
          std::puts("First line does not contain any delimiters?");
          return 1;
        }
      }
    }
    ++line_number;
  }
  // An empty file leaves both counts at 0 and passes.
  if (current == reference) {
    std::puts("File seems OK, all lines have same number of columns.");
    return 0;
  }
  std::printf("Found line with different number of columns, line: %lu\n", line_number);
  return 1;
}
