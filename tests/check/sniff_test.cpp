// Dialect detection: a corpus of files, generated and written by hand, each with the dialect a
// person would say it has; the share found right, and what is missed. Then the bounds of the
// sample and the replay of its bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "check/support.h"
#include "sniff.h"
#include "support/temp_dir.h"

namespace {

using check::Sniffed;

// The dialect the corpus says a file has. An empty delimiter means no table is expected, and
// difference() then checks only the verdict. Comment, initial_space and ragged come last with
// defaults, so the six-value brace lists in the helpers below leave them off.
struct Expected {
  std::optional<char32_t> delimiter;  // none: no table
  std::optional<char32_t> quote = std::nullopt;
  std::optional<char32_t> escape = std::nullopt;
  bool header = false;
  std::uint64_t skip = 0;
  std::uint64_t fields = 0;
  std::optional<char32_t> comment = std::nullopt;
  bool initial_space = false;
  bool ragged = false;
};

// One corpus entry. The name labels failure messages. single_byte and encoding are compared with
// the dialect found as well, so a case that leaves them at their defaults expects a UTF-8 reading
// that is not single-byte; only the converted cases set them.
struct Case {
  std::string name;
  std::string bytes;
  Expected expected;
  bool single_byte = false;
  check::Encoding encoding = check::Encoding::Utf8;
};

// Tab and space are spelled out because they would be invisible in a report. Any other character
// is narrowed to one char, which prints as written only for the ASCII delimiters and quotes this
// corpus uses.
std::string shown(char32_t c) {
  if (c == U'\t') return "tab";
  if (c == U' ') return "space";
  return std::string(1, static_cast<char>(c));
}

// Lets an absent quote, escape or comment print as "none" in the same message style.
std::string shown(const std::optional<char32_t>& c) { return c ? shown(*c) : "none"; }

// What differs between the dialect found and the one expected; empty when it is right.
std::string difference(const Sniffed& got, const Case& c) {
  // When no table is expected, only the verdict counts. Any verdict other than NoTable is wrong,
  // Binary included, and nothing else is compared.
  const Expected& e = c.expected;
  std::ostringstream out;
  if (!e.delimiter) {
    if (got.verdict != Sniffed::Verdict::NoTable)
      out << "found a table with " << shown(got.dialect.delimiter) << ", expected none";
    return out.str();
  }
  // Binary and NoTable both land here when a table is expected, so the rest of the comparison
  // reads a dialect only after a Found verdict.
  if (got.verdict != Sniffed::Verdict::Found) return "found no table";
  const check::Dialect& d = got.dialect;
  // Each difference is appended with a leading space, so a report line reads like "name: delimiter
  // ; not ,". An empty string means every field matched.
  if (d.delimiter != *e.delimiter)
    out << " delimiter " << shown(d.delimiter) << " not " << shown(*e.delimiter);
  if (d.quote != e.quote) out << " quote " << shown(d.quote) << " not " << shown(e.quote);
  if (d.escape != e.escape) out << " escape " << shown(d.escape) << " not " << shown(e.escape);
  if (d.header != e.header) out << " header " << d.header << " not " << e.header;
  if (d.skip != e.skip) out << " skip " << d.skip << " not " << e.skip;
  if (d.fields != e.fields) out << " fields " << d.fields << " not " << e.fields;
  if (d.comment != e.comment) out << " comment " << shown(d.comment) << " not " << shown(e.comment);
  if (d.skip_initial_space != e.initial_space)
    out << " initial space " << d.skip_initial_space << " not " << e.initial_space;
  // Only the value found is printed, since the expected value is just its opposite.
  if (d.ragged_header != e.ragged) out << " ragged header " << d.ragged_header;
  // These two come from the Case, not from Expected, so every generated, written and failure case
  // also asserts a UTF-8 reading that is not single-byte.
  if (d.single_byte != c.single_byte) out << " single-byte " << d.single_byte;
  if (d.encoding != c.encoding) out << " encoding " << check::encoding_name(d.encoding);
  return out.str();
}

// ---- Generated tables: every delimiter and quote, both escapes, with and without a header.

struct Style {
  char32_t delimiter;
  std::optional<char32_t> quote;
  std::optional<char32_t> escape;
  bool header;
  const char* line_break;
};

// Builds a table with six columns from a seeded std::mt19937, so the same seed always gives the
// same bytes and a failing case can be reproduced. pick(n) reduces the raw draw modulo n.
std::string generated(const Style& s, unsigned seed, std::size_t rows) {
  std::mt19937 random(seed);
  const auto pick = [&random](std::size_t n) {
    return static_cast<std::size_t>(random() % static_cast<unsigned>(n));
  };
  // Every delimiter in generated_cases is ASCII, so the narrowing keeps it whole.
  const char d = static_cast<char>(s.delimiter);
  // Under ';' the amounts use a decimal comma, so a comma appears on every row and is frequent.
  // The sniffer still has to choose ';'.
  const bool decimal_comma = s.delimiter == U';';
  const char* names[] = {"Anna", "Bruno", "Chen Li", "Dagny", "Emeka", "Farah", "Gustav", "Hana"};
  const char* cities[] = {"Oslo", "Rio de Janeiro", "Lagos", "Kyoto", "Lima", "Porto"};
  const char* notes[] = {"ok",         "late, again",       "paid in full",
                         "see page 2", "call back; urgent", "fine"};
  // Empty when the style has no quote. It is used only on paths where a quote exists.
  std::string q = s.quote ? std::string(1, static_cast<char>(*s.quote)) : "";
  // A field with the delimiter, a space or a quote in it is quoted, as writers do.
  const auto field = [&](std::string text) {
    const bool needs = text.find(d) != std::string::npos ||
                       (s.quote && text.find(static_cast<char>(*s.quote)) != std::string::npos);
    if (!s.quote) {
      std::string plain;
      for (const char c : text) {
        if (c != d) plain += c;
      }
      return plain;
    }
    if (!needs) return text;
    std::string out = q;
    for (const char c : text) {
      if (c == static_cast<char>(*s.quote))
        out += s.escape ? "\\" + q : q + q;
      else
        out += c;
    }
    return out + q;
  };
  std::string out;
  const std::string br = s.line_break;
  // The header has six names, matching the six fields of each row and the fields value of 6 that
  // generated_cases expects.
  if (s.header) {
    out += field("id") + d + field("name") + d + field("city") + d + field("amount") + d +
           field("date") + d + field("note") + br;
  }
  for (std::size_t r = 0; r < rows; ++r) {
    // cents is drawn from 0 to 99999. The part after the separator is 10 + cents % 90, so it
    // always has two digits, from 10 to 99. For example, 12345 gives 123, then 12345 % 90 = 15,
    // giving 25, so the amount is 123.25 (or 123,25 under ';').
    const unsigned cents = static_cast<unsigned>(random() % 100000);
    std::string amount =
        std::to_string(cents / 100) + (decimal_comma ? "," : ".") + std::to_string(10 + cents % 90);
    std::string note = notes[pick(6)];
    // With a quote, about one row in four gets a note that holds the quote character. This forces
    // the note to be quoted and its inner quotes to be escaped or doubled, so the quote and escape
    // can be seen in the bytes.
    if (s.quote && pick(4) == 0) note = "said " + q + "hi" + q + ", then left";
    // The month is one digit from 1 to 9 and the day is 1 followed by a digit from 0 to 9. The
    // date never holds any of the delimiters, so it is written unquoted.
    const std::string date =
        "2024-0" + std::to_string(1 + pick(9)) + "-1" + std::to_string(pick(10));
    // The id, amount and date are never passed through field(): none of them can hold the row's
    // delimiter. Even the decimal comma is only written under ';'.
    out += std::to_string(100 + r) + d + field(names[pick(8)]) + d + field(cities[pick(6)]) + d +
           amount + d + date + d + field(note) + br;
  }
  return out;
}

// There are nine delimiters and three quote choices. The space without a quote is skipped, and the
// backslash escape is tried only with a quote, giving 88 cases. Each case takes the next seed,
// which also sets its line break (CR LF when the seed is a multiple of 3) and its row count, from
// 3 to 19.
std::vector<Case> generated_cases() {
  std::vector<Case> cases;
  const char32_t delimiters[] = {U',', U';', U'\t', U'|', U':', U' ', U'#', U'^', U'~'};
  const std::optional<char32_t> quotes[] = {std::nullopt, U'"', U'\''};
  unsigned seed = 1;
  for (const char32_t d : delimiters) {
    for (const auto& quote : quotes) {
      // Unquoted fields cannot hold a space when the space is the delimiter.
      if (d == U' ' && !quote) continue;
      for (const bool header : {true, false}) {
        for (const bool backslash : {false, true}) {
          if (backslash && !quote) continue;
          const Style style{d, quote, backslash ? std::optional<char32_t>(U'\\') : std::nullopt,
                            header, seed % 3 == 0 ? "\r\n" : "\n"};
          // The row count is taken from the seed before generated() consumes it with seed++, so
          // both read the same value.
          const std::size_t rows = 3 + seed % 17;
          Case c{"generated " + shown(d) + " quote " + shown(quote) + (backslash ? " \\" : "") +
                     (header ? " header" : ""),
                 generated(style, seed++, rows),
                 {d, quote, style.escape, header, 0, 6}};
          // No field needed quoting: then no quote can be seen, and none is the answer.
          if (quote && c.bytes.find(static_cast<char>(*quote)) == std::string::npos) {
            c.expected.quote.reset();
            c.expected.escape.reset();
          }
          // Likewise, an escape style whose rows never held a quote writes no backslash, so no
          // escape can be expected.
          if (style.escape && c.bytes.find('\\') == std::string::npos) c.expected.escape.reset();
          cases.push_back(c);
        }
      }
    }
  }
  return cases;
}

// ---- Written by hand: the cases a count of the most frequent character gets wrong, and the
// shapes real files come in.

std::vector<Case> written_cases() {
  // Builds an Expected in declaration order: delimiter, quote, escape, header, skip, fields.
  // Comment, initial space and ragged stay off unless a wrapper below sets them.
  const auto e = [](char32_t d, bool header, std::uint64_t fields, std::uint64_t skip = 0,
                    std::optional<char32_t> quote = std::nullopt,
                    std::optional<char32_t> escape = std::nullopt) {
    return Expected{d, quote, escape, header, skip, fields};
  };
  // The delimiter is empty, so these files must come back as NoTable.
  const Expected none{};
  // A single column is expected as the comma with the double quote and one field, not as "no
  // table".
  const auto one_column = [](bool header) { return Expected{U',', U'"', {}, header, 0, 1}; };
  // The two wrappers below copy an Expected and turn on one more property each, so they can wrap
  // any e(...) result.
  const auto commented = [](Expected x) {
    x.comment = U'#';
    return x;
  };
  const auto spaced = [](Expected x) {
    x.initial_space = true;
    return x;
  };
  // The skip values count every line above the header. In the title case that is the title, the
  // comment line and the blank line, so skip is 3 and the header is the fourth line.
  return {
      {"decimal commas under ;",
       "name;price;qty\napple;1,50;3\npear;2,25;10\nplum;0,99;7\nfig;12,00;1\n", e(U';', true, 3)},
      {"decimal commas, no header", "1,5;2,25;x\n3,75;4,5;y\n0,1;9,9;z\n", e(U';', false, 3)},
      {"spaces outnumber commas",
       "id,comment\n1,this is a rather long comment with words\n2,another long one with more "
       "words in it\n3,short one\n",
       e(U',', true, 2)},
      {"commas in tab-separated text",
       "id\tcolours\tn\n1\tred, green, blue\t3\n2\tone, two\t2\n3\tnone\t0\n4\ta, b, c, d, e\t5\n",
       e(U'\t', true, 3)},
      {"commas inside quotes outnumber delimiters",
       "id,text\n1,\"a, b, c, d\"\n2,\"e, f, g\"\n3,\"h, i, j, k, l\"\n",
       e(U',', true, 2, 0, U'"')},
      {"pipes with commas and spaces",
       "when|who|what\n2024-01-01|Ann, Bo|met, talked, left\n2024-01-02|Cy|came, saw\n"
       "2024-01-03|Di, Ed, Flo|ate\n",
       e(U'|', true, 3)},
      {"title and comments above",
       "Sales report 2024\n# generated by the shop\n\nregion,q1,q2,q3\nnorth,1,2,3\nsouth,4,5,6\n"
       "east,7,8,9\n",
       commented(e(U',', true, 4, 3))},
      {"footer below", "a,b,c\n1,2,3\n4,5,6\n7,8,9\nTotal: 3 rows\n", e(U',', true, 3)},
      {"two lines", "x,y\n1,2\n", e(U',', true, 2)},
      {"one line", "alpha;beta;gamma\n", e(U';', false, 3)},
      // A single column is a table as every loader reads it: the default dialect, one field.
      {"one column", "name\nalice\nbob\ncarol\n", one_column(false)},
      // The comma is the delimiter here, and no decimal comma: two columns of integers.
      {"one column of decimal commas", "1,5\n2,25\n3,75\n10,5\n", e(U',', false, 2)},
      {"one column of times", "12:30\n13:45:10\n08:00\n", one_column(false)},
      {"one column of dates", "2024-01-01\n2024-02-03\n2023-12-31\n", one_column(false)},
      {"free text",
       "It was a bright cold day in April, and the clocks were striking thirteen.\nWinston "
       "Smith, his chin nuzzled into his breast in an effort to escape the vile wind,\nslipped "
       "quickly through the glass doors of Victory Mansions, though not quickly enough\n",
       none},
      {"a poem", "Roses are red\nViolets are blue\nSugar is sweet\nAnd so are you\n",
       one_column(false)},
      {"quoted line breaks",
       "id,note,n\n1,\"line one\nline two\",5\n2,\"x\",6\n3,\"a\nb\nc\",7\n4,plain,8\n",
       e(U',', true, 3, 0, U'"')},
      {"backslash escapes, MySQL style",
       "1,\"say \\\"hi\\\", then go\",2\n2,\"plain\",3\n3,\"a \\\"b\\\", c\",4\n",
       e(U',', false, 3, 0, U'"', U'\\')},
      {"doubled quotes", "1,\"say \"\"hi\"\", then go\",2\n2,\"plain\",3\n3,\"x, y\",4\n",
       e(U',', false, 3, 0, U'"')},
      {"times under commas", "time,value\n12:30:00,5\n13:00:00,6\n13:30:00,7\n", e(U',', true, 2)},
      {"comma and space", "a, b, c\n1, 2, 3\n4, 5, 6\n", spaced(e(U',', true, 3))},
      {"CR line breaks", "k;v\r1;2\r3;4\r5;6\r", e(U';', true, 2)},
      {"hash delimiter", "a#b#c\n1#2#3\n4#5#6\n", e(U'#', true, 3)},
      {"numbers only", "1,2,3\n4,5,6\n7,8,9\n10,11,12\n", e(U',', false, 3)},
      {"space-separated numbers", "1 2 3\n4 5 6\n7 8 9\n", e(U' ', false, 3)},
      {"single quotes", "'a,b',1\n'c,d',2\n'e',3\n", e(U',', false, 2, 0, U'\'')},
      {"apostrophes in text", "name,note\nO'Brien,it's fine\nD'Arcy,won't\nSmith,ok\n",
       e(U',', true, 2)},
      {"colon key-values", "host:example.org\nport:8080\nuser:admin\n", e(U':', false, 2)},
      {"semicolons with commas in names",
       "Name;Town;Age\nSmith, John;Leeds;34\nDoe, Jane;York;29\nRoe, Rick;Bath;41\n",
       e(U';', true, 3)},
      {"tilde", "a~b\n1~2\n3~4\n", e(U'~', true, 2)},
      {"caret", "x^y^z\n1^2^3\n4^5^6\n", e(U'^', true, 3)},
      {"empty cells", "a,b,c,d\n1,,3,\n,,,\n5,6,,8\n", e(U',', true, 4)},
      {"comment lines above, tabs",
       "# exported 2024-05-01, by admin; all rights reserved\n# columns follow\nid\tv\n1\t2\n3\t4\n"
       "5\t6\n",
       commented(e(U'\t', true, 2, 2))},
      {"names only, header by shape", "name,city\nAnna,Oslo\nBruno,Rome\nChen,Lima\n",
       e(U',', true, 2)},
      {"no header, all text", "Anna,Oslo\nBruno,Rome\nChen,Lima\n", e(U',', false, 2)},
      {"mixed breaks", "a,b\r\n1,2\n3,4\r\n5,6\r\n", e(U',', true, 2)},
      {"semicolon file with quoted semicolons",
       "\"id\";\"text\"\n\"1\";\"a;b\"\n\"2\";\"c\"\n\"3\";\"d;e;f\"\n", e(U';', true, 2, 0, U'"')},
      {"empty", "", none},
      {"every field quoted",
       "\"id\",\"date\",\"text\"\n\"1\",\"2024-01-01\",\"x, y\"\n\"2\",\"2024-01-02\",\"z\"\n",
       e(U',', true, 3, 0, U'"')},
      {"German bank export",
       "Datum;Betrag (EUR);Konto\n01.02.2024;1.234,56;DE12 3456\n02.02.2024;-12,00;DE98 7654\n"
       "03.02.2024;7,50;DE12 3456\n",
       e(U';', true, 3)},
      {"pipes with spaces around", "a | b | c\n1 | 2 | 3\n4 | 5 | 6\n", spaced(e(U'|', true, 3))},
      {"spaces with quoted names", "1 \"New York\" 8.3\n2 \"Los Angeles\" 3.9\n3 Chicago 2.7\n",
       e(U' ', false, 3, 0, U'"')},
      {"the delimiter named on the first line", "sep=;\na;b\n1;2\n3;4\n", e(U';', true, 2, 1)},
      {"JSON lines", "{\"a\": 1, \"b\": 2}\n{\"a\": 3, \"b\": 4}\n{\"a\": 5, \"b\": 6}\n", none},
      {"a log",
       "2024-01-01 12:00:00 INFO Started server on port 8080\n2024-01-01 12:00:01 WARN Disk "
       "almost full\n2024-01-01 12:00:05 INFO Request served in 12 ms to a client\n2024-01-01 "
       "12:01:00 ERROR Lost connection\n",
       one_column(false)},
      {"thousands in quotes", "item,amount\nbolt,\"1,234\"\nnut,\"12,500\"\nscrew,7\n",
       e(U',', true, 2, 0, U'"')},
      {"title with commas above semicolons", "Report, Q1 2024, final\nid;v\n1;2\n3;4\n5;6\n",
       e(U';', true, 2, 1)},
      {"quoted CR LF inside", "id,text\r\n1,\"two\r\nlines\"\r\n2,one\r\n3,\"x\"\r\n",
       e(U',', true, 2, 0, U'"')},
      {"UTF-8 mark and semicolons", "\xEF\xBB\xBFname;n\nZo\xC3\xAB;1\nJos\xC3\xA9;2\n",
       e(U';', true, 2)},
      {"trailing empty fields under tabs", "a\tb\tc\n1\t\t\n2\t3\t\n4\t\t5\n", e(U'\t', true, 3)},
      {"comment inside the table", "x,y\n1,2\n# a note\n3,4\n5,6\n7,8\n",
       commented(e(U',', true, 2))},
  };
}

// ---- The kinds of failure seen on files nobody here wrote, each in a file made here.

std::vector<Case> failure_cases() {
  // The same positional builder without an escape parameter. Every failure case expects no escape.
  const auto e = [](char32_t d, bool header, std::uint64_t fields, std::uint64_t skip = 0,
                    std::optional<char32_t> quote = std::nullopt) {
    return Expected{d, quote, std::nullopt, header, skip, fields};
  };
  // A single column expected as the default dialect. integer_column below copies it and adds a
  // header.
  const Expected one_word_column{U',', U'"', {}, false, 0, 1};
  Expected integer_column = one_word_column;
  integer_column.header = true;
  // Twenty rows of i and 7·i under the header a,b. The third row, for example, is 3,21.
  std::string integers = "a,b\n";
  for (int i = 1; i <= 20; ++i) integers += std::to_string(i) + "," + std::to_string(i * 7) + "\n";
  std::string pairs;
  // Three hundred rows of 1 and a second number. (i·37) % 900 runs from 0 to 899, so the second
  // number always has four digits, from 3000 to 3899. There is no header.
  for (int i = 0; i < 300; ++i) pairs += "1," + std::to_string(3000 + (i * 37) % 900) + "\n";
  std::string stamps = "timestamp,int\n";
  // Forty rows whose minutes run from 10 to 49, so every timestamp has the same shape and holds
  // two colons beside one comma.
  for (int i = 10; i < 50; ++i)
    stamps += "2024-03-01 12:" + std::to_string(i) + ":00," + std::to_string(i * 3) + "\n";
  std::string hashes;
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 7; ++k)
      hashes +=
          std::to_string(i + k) + "," + std::to_string((i * 7 + k * 3) % 10) + (k < 6 ? "#" : "\n");
  }
  // Every row has exactly two pipes, as steady as its one comma. Only the header, which has no
  // pipe, shows that the comma is the delimiter.
  std::string pipe_lists = "id,tags\n";
  for (int i = 1; i <= 10; ++i)
    pipe_lists += std::to_string(i) + ",a" + std::to_string(i) + "|b|c\n";
  // Forty plain rows come first, so the only quoted fields sit on the 42nd line. The quote must
  // still be found.
  std::string later_quotes = "id,name,note\n";
  for (int i = 0; i < 40; ++i)
    later_quotes += std::to_string(i) + ",n" + std::to_string(i) + ",ok\n";
  later_quotes += "40,\"Doe, Jane\",\"late, again\"\n41,x,fine\n";
  // Two comment lines stand above the header, so skip is 2 and the comment character is '#'.
  Expected commas_above = e(U',', true, 3, 2);
  commas_above.comment = U'#';
  // The comment lines begin with "##" and fall between rows, so skip stays 0 while the comment is
  // '#'.
  Expected numpy_like = e(U',', true, 4);
  numpy_like.comment = U'#';
  // The header has two names over rows of three fields. The expected field count is that of the
  // rows.
  Expected ragged = e(U',', true, 3);
  ragged.ragged = true;
  Expected spaced_quotes = e(U',', true, 3, 0, U'"');
  spaced_quotes.initial_space = true;
  return {
      {"one column of words", "Profession\nFinance\nInformation Technology\n", one_word_column},
      {"one column of integers under a name", "integer\n0\n", integer_column},
      {"integers under a header", integers, e(U',', true, 2)},
      {"pairs of integers", pairs, e(U',', false, 2)},
      {"timestamps and integers", stamps, e(U',', true, 2)},
      {"comment lines above a comma table",
       "# written by a test suite\n# columns: x, y, z; all floats\nx,y,z\n1.5,2,3\n4,5.5,6\n"
       "7,8,9.5\n",
       commas_above},
      {"comment lines inside the table",
       "dtype,input,output,ulperrortol\n## +ve denormals ##\nnp.float32,0x004b4716,0x3f800000,2\n"
       "np.float32,0x007b2490,0x3f800000,2\n## -ve denormals ##\nnp.float32,0x804b4716,0x3f800000,"
       "2\nnp.float32,0x807b2490,0x3f800000,2\n",
       numpy_like},
      {"pipes more frequent than the commas",
       "id,expression\n1,a|b|c|d|e\n2,f|g\n3,h|i|j|k|l|m\n4,n\n", e(U',', true, 2)},
      {"lists between pipes, as many on each line", pipe_lists, e(U',', true, 2)},
      {"percent signs more frequent than the commas",
       "item,change,note\nbread,5%,up 5% on 10% of days\nmilk,-2%,down 2% since 1%\n"
       "tea,0%,flat 0% 0% 0%\n",
       e(U',', true, 3)},
      {"hash between seven fields of decimal commas", hashes, e(U'#', false, 7)},
      {"a header one field short", "name,score\n1,ann,5\n2,bob,7\n3,cy,9\n4,di,3\n", ragged},
      {"a title above the header", "Scores of 2024\nid,name,score\n1,ann,5\n2,bob,7\n3,cy,9\n",
       e(U',', true, 3, 1)},
      {"quoted fields only further down", later_quotes, e(U',', true, 3, 0, U'"')},
      {"backslashes before closing quotes, no escape",
       "id,path\n1,\"C:\\temp\\\"\n2,\"D:\\data, old\\\"\n3,\"E:\\\"\n", e(U',', true, 2, 0, U'"')},
      {"quotes after the spaces after commas", "a, \"b, c\", d\n1, \"x, y\", 3\n4, \"z\", 6\n",
       spaced_quotes},
  };
}

// Writes the UTF-8 text to a temporary directory, converts it with the iconv command through the
// shell, and reads the output back whole in binary. A failed conversion is reported by the EXPECT,
// but the case is still returned with whatever bytes were read.
Case converted(const std::string& name, const std::string& utf8, const char* to, Expected e,
               bool single_byte, check::Encoding encoding) {
  test_support::TempDir dir("ordano-sniff");
  const auto in = dir.write("in.txt", utf8);
  const auto out = dir.path() / "out.txt";
  const std::string command =
      "iconv -f UTF-8 -t " + std::string(to) + " '" + in.string() + "' > '" + out.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream file(out, std::ios::binary);
  return {name, std::string(std::istreambuf_iterator<char>(file), {}), e, single_byte, encoding};
}

// The code-page cases expect single_byte with the encoding still reported as UTF-8. The big-endian
// case puts U+FEFF in front before converting, so the output carries a mark for the sniffer to
// read.
std::vector<Case> encoded_cases() {
  const std::string table = "név;város;pénz\nÁrpád;Pécs;1,5\nÉva;Győr;2,75\nÖdön;Eger;3\n";
  const std::string tabs = "name\tcafé\nJosé\tcrème brûlée\nZoë\tthé\n";
  return {
      converted("ISO-8859-2 code page", table, "ISO-8859-2", {U';', {}, {}, true, 0, 3}, true,
                check::Encoding::Utf8),
      converted("Windows-1252 code page", tabs, "WINDOWS-1252", {U'\t', {}, {}, true, 0, 2}, true,
                check::Encoding::Utf8),
      converted("UTF-16 with a mark", tabs, "UTF-16", {U'\t', {}, {}, true, 0, 2}, false,
                check::Encoding::Utf16LE),
      converted("UTF-16BE with a mark", "\xEF\xBB\xBF" + table, "UTF-16BE",
                {U';', {}, {}, true, 0, 3}, false, check::Encoding::Utf16BE),
  };
}

// Hands the sniffer a byte view over the string's own storage.
check::Sniffed sniffed(const std::string& bytes) {
  return check::sniff(std::as_bytes(std::span(bytes.data(), bytes.size())), true);
}

// Every corpus family except the installed files is joined into one list. Every miss is collected
// and printed even when the test passes, so the share and what was missed are visible on each run.
// The test fails only below 95%.
TEST(Sniff, FindsTheDialectOfAtLeast95PercentOfTheCorpus) {
  std::vector<Case> corpus = generated_cases();
  for (auto& c : written_cases()) corpus.push_back(c);
  for (auto& c : encoded_cases()) corpus.push_back(c);
  for (auto& c : failure_cases()) corpus.push_back(c);
  std::size_t right = 0;
  std::string missed;
  for (const Case& c : corpus) {
    const std::string wrong = difference(sniffed(c.bytes), c);
    if (wrong.empty()) {
      ++right;
    } else {
      missed += "  " + c.name + ":" + wrong + "\n";
    }
  }
  const double share = static_cast<double>(right) / static_cast<double>(corpus.size());
  std::printf("sniff corpus: %zu of %zu right (%.1f%%)\n%s", right, corpus.size(), share * 100,
              missed.c_str());
  EXPECT_GE(share, 0.95) << missed;
}

// Each kind of failure seen on real files is read right, whatever the share of the rest.
TEST(Sniff, ReadsEveryKindOfFileThatRealCorporaHadWrong) {
  // Unlike the corpus share, each failure case must match exactly, so any one of them regressing
  // fails on its own.
  for (const Case& c : failure_cases()) EXPECT_EQ(difference(sniffed(c.bytes), c), "") << c.name;
}

// ---- Files that Debian packages ship, read where they are installed (the packages are in
// scripts/install-deps.sh). Each family says its delimiter and header; a quote is expected where
// one opens a field, a comment where a line starts with '#'.

struct Family {
  // A folder plus a file list or a suffix. With an empty list, every regular file whose name is
  // longer than the suffix and ends with it is read.
  std::string folder;
  std::vector<std::string> names;  // empty: every file of the folder ending in suffix
  std::string suffix;
  char32_t delimiter;
  std::optional<bool> header;  // none: not told (a first line of counts, as sklearn writes)
  // Per-file overrides of the family's delimiter and header, looked up by file name.
  std::map<std::string, std::pair<char32_t, bool>> apart = {};  // delimiter and header by name
};

// Absolute paths where the packages install. A folder that is missing yields no files, because the
// error_code form of directory_iterator reports the error rather than throwing.
std::vector<Family> debian_families() {
  const std::string python = "/usr/lib/python3/dist-packages/";
  return {
      {"/usr/share/distro-info", {}, ".csv", U',', true},
      {"/usr/share/zoneinfo", {"iso3166.tab", "zone.tab", "zone1970.tab"}, "", U'\t', false},
      {"/usr/share/ieee-data", {}, ".csv", U',', true},
      {"/usr/share/unicode",
       {"ArabicShaping.txt",
        "BidiBrackets.txt",
        "BidiMirroring.txt",
        "Blocks.txt",
        "CJKRadicals.txt",
        "CaseFolding.txt",
        "DerivedAge.txt",
        "DerivedCoreProperties.txt",
        "EastAsianWidth.txt",
        "EmojiSources.txt",
        "HangulSyllableType.txt",
        "Jamo.txt",
        "LineBreak.txt",
        "NameAliases.txt",
        "NamedSequences.txt",
        "PropList.txt",
        "PropertyAliases.txt",
        "ScriptExtensions.txt",
        "Scripts.txt",
        "SpecialCasing.txt",
        "UnicodeData.txt",
        "VerticalOrientation.txt"},
       "",
       U';',
       false},
      {python + "numpy/core/tests/data", {}, ".csv", U',', true},
      {python + "numpy/random/tests/data", {}, ".csv", U',', true},
      {python + "sklearn/datasets/data",
       {"iris.csv", "wine_data.csv", "breast_cancer.csv", "boston_house_prices.csv",
        "linnerud_exercise.csv", "linnerud_physiological.csv"},
       "",
       U',',
       std::nullopt,
       {{"linnerud_exercise.csv", {U' ', true}}, {"linnerud_physiological.csv", {U' ', true}}}},
      {python + "tornado/test/csv_translations", {}, ".csv", U',', false},
  };
}

// The statsmodels datasets, one folder each.
std::vector<Family> statsmodels_families() {
  // Each subfolder becomes a family of .csv files with a comma and a header, except the four names
  // listed as overrides.
  const std::filesystem::path root = "/usr/lib/python3/dist-packages/statsmodels/datasets";
  std::vector<Family> out;
  std::error_code error;
  // A missing root gives an end iterator with the error set, so the test just finds no families.
  for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
    if (!entry.is_directory()) continue;
    out.push_back({entry.path().string(),
                   {},
                   ".csv",
                   U',',
                   true,
                   {{"anes96.csv", {U'\t', true}},
                    {"spector.csv", {U' ', true}},
                    {"modechoice.csv", {U';', true}},
                    {"E6_jmulti.csv", {U' ', false}}}});
  }
  return out;
}

// A quote that opens a field somewhere in the first bytes: after a delimiter (and spaces) or
// at the start of a line that is no comment.
std::optional<char32_t> opening_quote(const std::string& bytes, char32_t delimiter) {
  // The double quote is tried first, so it wins when both quotes open a field. Each occurrence is
  // skipped if its line starts with '#'. Otherwise spaces before it are stepped over (except when
  // the space is the delimiter), and it counts as opening a field at the start of the bytes, after
  // a '\n', or after the delimiter. For example, in a, "b" with ',' the walk stops at the comma.
  for (const char q : {'"', '\''}) {
    for (std::size_t at = bytes.find(q); at != std::string::npos; at = bytes.find(q, at + 1)) {
      const std::size_t line = bytes.rfind('\n', at);
      if (bytes[line == std::string::npos ? 0 : line + 1] == '#') continue;
      std::size_t before = at;
      while (before > 0 && bytes[before - 1] == ' ' && delimiter != U' ') --before;
      if (before == 0 || bytes[before - 1] == '\n' ||
          static_cast<char32_t>(static_cast<unsigned char>(bytes[before - 1])) == delimiter)
        return static_cast<char32_t>(q);
    }
  }
  return std::nullopt;
}

// True when the first byte is c or any '\n' is directly followed by c. A line that starts after a
// lone CR is not seen.
bool starts_a_line(const std::string& bytes, char c) {
  return !bytes.empty() &&
         (bytes.front() == c || bytes.find(std::string("\n") + c) != std::string::npos);
}

// The expected quote and comment come from the first 64 KiB, read by ifstream. The sniffer reads
// the same file through its own source from open_path. Only the delimiter, quote, comment and a
// known header are compared, plus the rule that no escape is found.
TEST(Sniff, ReadsTheFilesDebianPackagesShip) {
  std::vector<Family> families = debian_families();
  for (auto& f : statsmodels_families()) families.push_back(f);
  std::size_t files = 0, right = 0;
  std::string missed;
  for (const Family& family : families) {
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    if (family.names.empty()) {
      for (const auto& entry : std::filesystem::directory_iterator(family.folder, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.size() > family.suffix.size() &&
            name.ends_with(family.suffix))
          paths.push_back(entry.path());
      }
    } else {
      for (const std::string& name : family.names) {
        if (std::filesystem::is_regular_file(family.folder + "/" + name, error))
          paths.emplace_back(family.folder + "/" + name);
      }
    }
    // Sorting makes the order of the printed report stable regardless of how the directory lists
    // its entries.
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
      std::ifstream in(path, std::ios::binary);
      auto source = check::open_path(path).source;
      // ASSERT ends the whole test here, so one file that cannot be opened stops the count for
      // every family.
      ASSERT_TRUE(source) << path;
      // 64 << 10 is 65536 bytes. The resize to gcount shrinks the buffer for shorter files, so no
      // trailing NULs enter the quote search.
      std::string head(std::size_t{64} << 10, '\0');
      in.read(head.data(), static_cast<std::streamsize>(head.size()));
      head.resize(static_cast<std::size_t>(in.gcount()));
      const std::string name = path.filename().string();
      // The header starts as the family's optional value, so a family that gives none leaves the
      // header uncompared.
      Case c{path.string(), {}, {family.delimiter, std::nullopt, std::nullopt, false, 0, 0}};
      std::optional<bool> header = family.header;
      if (const auto apart = family.apart.find(name); apart != family.apart.end()) {
        c.expected.delimiter = apart->second.first;
        header = apart->second.second;
      }
      c.expected.quote = opening_quote(head, *c.expected.delimiter);
      if (starts_a_line(head, '#')) c.expected.comment = U'#';
      const Sniffed got = check::sniff(*source);
      // Only what the family says is compared: delimiter, quote, escape, comment, header.
      std::ostringstream wrong;
      if (got.verdict != Sniffed::Verdict::Found) {
        wrong << " found no dialect";
      } else {
        const check::Dialect& d = got.dialect;
        if (d.delimiter != *c.expected.delimiter)
          wrong << " delimiter " << shown(d.delimiter) << " not " << shown(*c.expected.delimiter);
        if (d.quote != c.expected.quote)
          wrong << " quote " << shown(d.quote) << " not " << shown(c.expected.quote);
        // Any escape the sniffer reports counts as wrong for these files.
        if (d.escape) wrong << " escape " << shown(d.escape) << " not none";
        if (d.comment != c.expected.comment)
          wrong << " comment " << shown(d.comment) << " not " << shown(c.expected.comment);
        if (header && d.header != *header) wrong << " header " << d.header << " not " << *header;
      }
      ++files;
      if (wrong.str().empty()) {
        ++right;
      } else {
        missed += "  " + path.string() + ":" + wrong.str() + "\n";
      }
    }
  }
  // Without any installed file there is nothing to measure, and the share below would divide by
  // zero, so the test is skipped instead.
  if (files == 0) GTEST_SKIP() << "none of the packages' files is installed";
  const double share = static_cast<double>(right) / static_cast<double>(files);
  std::printf("Debian files: %zu of %zu right (%.1f%%)\n%s", right, files, share * 100,
              missed.c_str());
  EXPECT_GE(share, 0.95) << missed;
}

// NUL bytes or a binary format's signature: no text, and no dialect guessed from it. Text in
// UTF-16 or UTF-32 without a mark has NUL bytes too, and is text.
TEST(Sniff, TellsBinaryInputFromText) {
  using namespace std::string_literals;
  // format is the name the sniffer must give for a recognised signature. nullptr means binary
  // without a known format, as with NUL bytes inside a table.
  const struct {
    const char* name;
    std::string bytes;
    const char* format;
  } binaries[] = {
      {"an executable", "\177ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0"s, "ELF executable"},
      {"an image", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "PNG image"},
      {"a columnar data file", "PAR1\x15\x04\x15\x10\x15\x14L"s, "Parquet"},
      {"a spreadsheet", "PK\x03\x04\x14\0\x06\0"s, "ZIP archive"},
      {"NUL bytes in a table", "a,b\n1,2\n3,\0\0\x01\x02\n5,6\n"s, nullptr},
  };
  for (const auto& b : binaries) {
    const Sniffed s = sniffed(b.bytes);
    EXPECT_EQ(s.verdict, Sniffed::Verdict::Binary) << b.name;
    // Both sides map a null pointer to an empty string, so a missing name on one side and a
    // present name on the other still differ.
    EXPECT_EQ(s.binary_format == nullptr ? "" : std::string(s.binary_format),
              b.format == nullptr ? "" : b.format)
        << b.name;
  }
  // Text that merely begins like a signature's letters is text.
  EXPECT_EQ(sniffed("MZ,PK\n1,2\n3,4\n").verdict, Sniffed::Verdict::Found);
  // Encoded here rather than by iconv, which the Windows build's tests do not have.
  const std::u32string table = U"name;n\nZo\u00EB;1\nJos\u00E9;2\nAnn;3\n";
  // mark is the byte length of the mark that test::encode puts in front (2 for UTF-16, 4 for
  // UTF-32). substr drops it, so these inputs are text without a mark. Their encoding must still
  // be found, and byte_order_mark must stay false.
  for (const auto& [to, form, encoding, mark] :
       {std::tuple{"UTF-16LE", test::Form::Utf16LE, check::Encoding::Utf16LE, 2},
        std::tuple{"UTF-16BE", test::Form::Utf16BE, check::Encoding::Utf16BE, 2},
        std::tuple{"UTF-32LE", test::Form::Utf32LE, check::Encoding::Utf32LE, 4}}) {
    const Case c{to,
                 test::encode(table, form).substr(static_cast<std::size_t>(mark)),
                 {U';', {}, {}, true, 0, 2},
                 false,
                 encoding};
    const Sniffed s = sniffed(c.bytes);
    EXPECT_EQ(difference(s, c), "") << to;
    EXPECT_FALSE(s.dialect.byte_order_mark) << to;
  }
}

// The choice's confidence and the runner-up's are on one scale: the runner-up's is never above.
TEST(Sniff, GivesTheChoiceAndTheRunnerUpOneScale) {
  // Every sniff must report a confidence in [0, 1], and a runner-up, when there is one, must score
  // no higher than the choice.
  std::vector<Case> corpus = generated_cases();
  for (auto& c : written_cases()) corpus.push_back(c);
  for (auto& c : failure_cases()) corpus.push_back(c);
  for (const Case& c : corpus) {
    const Sniffed s = sniffed(c.bytes);
    EXPECT_GE(s.confidence, 0.0) << c.name;
    EXPECT_LE(s.confidence, 1.0) << c.name;
    if (s.runner_up) {
      EXPECT_LE(s.runner_up_score, s.confidence) << c.name;
    }
  }
  // Two readings as good: the comma's (text with spaces, then integers) and the space's
  // (integers, then numbers with a decimal comma). Each is at half its score.
  const Sniffed tie = sniffed("1 2,3\n4 5,6\n7 8,9\n");
  ASSERT_TRUE(tie.runner_up.has_value());
  EXPECT_EQ(tie.dialect.delimiter, U',');
  EXPECT_EQ(tie.runner_up->delimiter, U' ');
  EXPECT_DOUBLE_EQ(tie.confidence, tie.score / 2);
  EXPECT_DOUBLE_EQ(tie.runner_up_score, tie.confidence);
}

// The sniffer reads a table by the engine's field rule: where it finds every record of the
// table alike, the check with the dialect found (its quote, escape, lines above, comments and
// spaces after delimiters) finds no line that differs, and where it does not, the check does.
TEST(Sniff, ReadsRecordsAsTheCheckWithTheDialectFoundDoes) {
  // Only tables of at least two fields without a ragged header are compared, and the dialect found
  // is turned into check options. The check must accept the file exactly when the sniffer called
  // every record alike (consistency of 1 or more).
  std::vector<Case> corpus = generated_cases();
  for (auto& c : written_cases()) corpus.push_back(c);
  for (auto& c : failure_cases()) corpus.push_back(c);
  std::size_t compared = 0;
  for (const Case& c : corpus) {
    const Sniffed s = sniffed(c.bytes);
    const check::Dialect& d = s.dialect;
    if (s.verdict != Sniffed::Verdict::Found || d.fields < 2 || d.ragged_header) continue;
    check::Options options;
    if (d.quote) options.quote = static_cast<char16_t>(*d.quote);
    if (d.escape) options.escape = static_cast<char16_t>(*d.escape);
    if (d.comment) options.comment = static_cast<char16_t>(*d.comment);
    // The space skip is passed on only when a quote was also found.
    options.skip_initial_space = d.skip_initial_space && d.quote.has_value();
    options.skip_lines = d.skip;
    test::MemorySource source(c.bytes);
    // Every delimiter in these corpora is ASCII, so one UTF-16 unit holds it.
    const std::u16string delimiter(1, static_cast<char16_t>(d.delimiter));
    const check::Outcome outcome = check::check(source, check::Mode::Delimited, delimiter, options);
    ++compared;
    if (d.consistency >= 1) {
      EXPECT_EQ(outcome.kind, check::Kind::DelimitedOk) << c.name;
    } else {
      EXPECT_NE(outcome.kind, check::Kind::DelimitedOk) << c.name;
    }
  }
  // Guards against the loop skipping nearly every case and passing without comparing anything.
  EXPECT_GT(compared, corpus.size() / 2);
}

// A single column is checked as one: every line without a delimiter, in order and in parts.
TEST(Sniff, ASingleColumnIsCheckedAsOne) {
  check::Options options;
  options.single_column = true;
  std::string column;
  // Appended, not joined with +, which GCC 12 warns about wrongly (-Wrestrict).
  for (int i = 0; i < 200000; ++i) column.append("value-").append(std::to_string(i)).append("\n");
  std::string differs = column;
  differs[differs.size() - 20] = ',';  // in the last line but one
  // Only the first 4096 bytes are sniffed, and they must read as one field.
  const Sniffed s = sniffed(column.substr(0, 4096));
  ASSERT_EQ(s.verdict, Sniffed::Verdict::Found);
  EXPECT_EQ(s.dialect.fields, 1u);
  for (const unsigned parts : {1u, 4u}) {
    // The answer, and the number of the line that differs, must be the same whether the check runs
    // as one part or four.
    options.parts = parts;
    options.parts_from = 1 << 16;
    test::MemorySource clean(column);
    EXPECT_EQ(check::check(clean, check::Mode::Delimited, u",", options).kind,
              check::Kind::DelimitedOk);
    test::MemorySource other(differs);
    const check::Outcome outcome = check::check(other, check::Mode::Delimited, u",", options);
    EXPECT_EQ(outcome.kind, check::Kind::DelimitedMismatch);
    EXPECT_EQ(outcome.number, 199999u);
  }
  // Without it the engine's rule for a first line without a delimiter stays.
  test::MemorySource plain(column);
  // The same clean column without single_column set is refused at its first line, which has no
  // comma.
  EXPECT_EQ(check::check(plain, check::Mode::Delimited, u",").kind,
            check::Kind::FirstLineNoDelimiter);
}

// An input without end, of one line repeated or of one line that never ends.
class Endless final : public check::ByteSource {
 public:
  // The pattern must not be empty, since read() takes positions modulo its length.
  explicit Endless(std::string pattern) : pattern_(std::move(pattern)) {}
  // Every call fills the whole buffer, continuing the pattern from where the last call stopped. It
  // never reports an end, so only the reader's own bounds stop it.
  check::ReadResult read(std::byte* buffer, std::size_t capacity) override {
    for (std::size_t i = 0; i < capacity; ++i)
      buffer[i] = static_cast<std::byte>(
          pattern_[static_cast<std::size_t>((handed_ + i) % pattern_.size())]);
    handed_ += capacity;
    return {capacity, 0};
  }
  // The total number of bytes handed out, used to check how far the sniffer read.
  std::uint64_t handed() const { return handed_; }

 private:
  std::string pattern_;
  std::uint64_t handed_ = 0;
};

// With the default bounds, an endless run of one line must still give a dialect from a sample that
// is not the whole input.
TEST(Sniff, ReadsNoMoreThanTheCapOfItsSample) {
  const check::SniffOptions bounds;
  Endless lines("2024-01-01;12,5;abc\n");
  const Sniffed s = check::sniff(lines);
  EXPECT_EQ(s.verdict, Sniffed::Verdict::Found);
  EXPECT_EQ(s.dialect.delimiter, U';');
  EXPECT_FALSE(s.whole_input);
  // On to the next line break after the sample's size, a step at a time.
  EXPECT_GE(lines.handed(), bounds.sample);
  // Past the sample size, reading goes on only to the next line break, in steps of at most 16 KiB.
  EXPECT_LT(lines.handed(), bounds.sample + (std::size_t{16} << 10) + 1);

  Endless one_line("a,b,c,d,");
  const Sniffed cut = check::sniff(one_line);
  // A pattern with no line break never gives that stop, so reading ends at exactly the cap, and
  // the cut line still yields the comma.
  EXPECT_EQ(one_line.handed(), bounds.cap);
  EXPECT_EQ(cut.verdict, Sniffed::Verdict::Found);
  EXPECT_EQ(cut.dialect.delimiter, U',');
}

TEST(Sniff, ReplayingHandsOnTheSampleThenTheRest) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += std::to_string(i) + ";x;" + std::to_string(i * 7) + "\n";
  bytes += "1;2\n";
  // A small sample size and cap, so a 3000-line input goes well past both.
  const check::SniffOptions small{1000, 4000};
  // Pieces of 7 bytes split lines and the sample edge many times. A piece of 1 MiB hands over the
  // whole input in one read.
  for (const std::size_t piece : {std::size_t{7}, std::size_t{1} << 20}) {
    auto source = std::make_unique<test::MemorySource>(bytes, std::vector<std::size_t>{piece});
    // The sample must lie between the two bounds and must not claim to be the whole input.
    check::Sample sample = check::read_sample(*source, small);
    EXPECT_LE(sample.bytes.size(), small.cap);
    EXPECT_GE(sample.bytes.size(), small.sample);
    EXPECT_FALSE(sample.whole);
    const auto replay = check::replaying(std::move(sample), std::move(source));
    // The check over the replayed input meets the line that differs at the end.
    const check::Outcome outcome = check::check(*replay, check::Mode::Delimited, u";");
    EXPECT_EQ(outcome.kind, check::Kind::DelimitedMismatch);
    EXPECT_EQ(outcome.number, 3001u);
  }
  // A read that fails within the sample fails again for the check, after the bytes before it.
  auto failing = std::make_unique<test::MemorySource>(bytes, std::vector<std::size_t>{100}, 500);
  check::Sample sample = check::read_sample(*failing, small);
  ASSERT_TRUE(sample.failure.has_value());
  EXPECT_EQ(sample.bytes.size(), 500u);
  // The replay hands on the 500 bytes, then the recorded failure, so the check ends in ReadError
  // rather than in a verdict on a cut file.
  const auto replay = check::replaying(std::move(sample), std::move(failing));
  const check::Outcome outcome = check::check(*replay, check::Mode::Delimited, u";");
  EXPECT_EQ(outcome.kind, check::Kind::ReadError);
  EXPECT_GT(outcome.number, 0u);
}

}  // namespace
