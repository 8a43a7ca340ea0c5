// The one field rule (text/fields.h): records and fields as the header names and the sniffer's
// readings take them, against what the scan counts on the same text.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support.h"
#include "text/fields.h"
#include "text/text.h"

namespace {

using check::text::BasicFieldRule;
using check::text::FieldFacts;
using check::text::RecordFacts;

// A reading written out: "line+lines: field|field" per record ("open" when a quote is still
// open), "#line" per comment line. A field's marks come first: q quoted, e escaped, a text
// after its quotes, s spaced; then its text as it stands, and "=" and its text as loaders read it.
struct Written {
  std::vector<std::string> out;
  std::string record, loaded;

  void begin() { record.clear(); }
  void literal(char32_t u) { loaded += static_cast<char>(u); }
  void field(const FieldFacts<char32_t>& f) {
    if (!record.empty()) record += '|';
    if (f.quoted) record += 'q';
    if (f.escaped) record += 'e';
    if (f.after) record += 'a';
    if (f.spaced) record += 's';
    record += '<' + std::string(f.raw.begin(), f.raw.end()) + '>';
    if (loaded != std::string(f.raw.begin(), f.raw.end())) record += '=' + loaded;
    loaded.clear();
  }
  void end(const RecordFacts& r) {
    out.push_back(std::to_string(r.line) + '+' + std::to_string(r.lines) +
                  (r.open_quote ? " open: " : ": ") + record);
  }
  void comment(std::uint64_t line) { out.push_back('#' + std::to_string(line)); }
};

struct Rule {
  std::optional<char32_t> quote = U'"';
  std::optional<char32_t> escape{};
  std::optional<char32_t> comment{};
  bool skip_space = false;
};

std::vector<std::string> reading(std::u32string_view text, const Rule& r) {
  const char32_t comma = U',';
  const BasicFieldRule<char32_t> rule{{&comma, 1}, r.quote, r.escape, r.comment, r.skip_space};
  Written written;
  check::text::read_fields(text, rule, written);
  return written.out;
}

TEST(FieldRule, ReadsRecordsAndTellsHowEachFieldWasWritten) {
  const Rule plain{std::nullopt};
  const Rule escaped{U'"', U'\\'};
  const Rule commented{U'"', std::nullopt, U'#'};
  const Rule skipping{U'"', std::nullopt, std::nullopt, true};
  const struct {
    const char* name;
    std::u32string text;
    Rule rule;
    std::vector<std::string> records;
  } cases[] = {
      {"every break ends a record, empty lines are none, a last delimiter ends an empty field",
       U"a,b\r\n\r\nc\rd,,\n",
       plain,
       {"1+1: <a>|<b>", "3+1: <c>", "4+1: <d>|<>|<>"}},
      {"without a quote, quotes are text", U"\"a,b\"", plain, {"1+1: <\"a>|<b\">"}},
      {"inside quotes a doubled quote is literal and a break ends only the line",
       U"\"a\"\"b\",\"x\r\ny\"\nz",
       {},
       {"1+2: q<a\"\"b>=a\"b|q<x\r\ny>", "3+1: <z>"}},
      {"a quote opens only where a field starts; text after a closing one is taken as it stands",
       U"a\"b,\"c\" ,\"d\"e\"f",
       {},
       {"1+1: <a\"b>|q<c>=c |qa<d>=de\"f"}},
      {"a space after a delimiter, kept", U"a, \"b\"", {}, {"1+1: <a>|s< \"b\">"}},
      {"spaces passed over where a field starts, at the record's start too",
       U"a,  \"b,c\"\n \"x\" ,y",
       skipping,
       {"1+1: <a>|qs<b,c>", "2+1: q<x>=x |<y>"}},
      {"an escape makes the next unit literal, a break and a CR LF too",
       U"a\\,b,c\\\r\nd\n\\\"e",
       escaped,
       {"1+2: e<a\\,b>=a,b|e<c\\\r\nd>=c\r\nd", "3+1: e<\\\"e>=\"e"}},
      {"an escape inside quotes, and after them",
       U"\"a\\\"b\"\\,c",
       escaped,
       {"1+1: qea<a\\\"b>=a\"b,c"}},
      {"a line that starts with the comment unit is none; within a record or after a space it is "
       "text",
       U"#x,\"y\n1,#2\n #z\n\"a\n#b\"",
       commented,
       {"#1", "2+1: <1>|<#2>", "3+1: < #z>", "4+2: q<a\n#b>"}},
      {"a quote still open at the end", U"a,\"b\nc\n", {}, {"1+3 open: <a>|q<b\nc\n>"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reading(c.text, c.rule), c.records) << c.name;
  }
}

TEST(FieldRule, RecordFieldsReadsOneRecordAsTheLoadersDo) {
  const std::u16string pair = u"\U0001F600";  // a delimiter beyond U+FFFF: two units
  const struct {
    const char* name;
    std::u16string record;
    check::text::FieldRule rule;
    std::vector<std::u16string> fields;
  } cases[] = {
      {"nothing is one empty field", u"", {u",", u'"'}, {u""}},
      {"its break left off", u"a,b\r\n", {u",", u'"'}, {u"a", u"b"}},
      {"quotes dropped, a doubled one literal, a break inside kept",
       u"\"a\"\"b\",\"c\nd\"",
       {u",", u'"'},
       {u"a\"b", u"c\nd"}},
      {"escapes dropped", u"a\\,b,\"c\\\"\"", {u",", u'"', u'\\'}, {u"a,b", u"c\""}},
      {"a pair delimiter, and its high half alone as text",
       u"a" + pair + u"b\xD83D" + u"c",
       {pair, u'"'},
       {u"a",
        u"b\xD83D"
        u"c"}},
      {"every break of the record the scan cut is in it",
       u"a\\\r\nb",
       {u",", u'"', u'\\'},
       {u"a\r\nb"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check::text::record_fields(c.record, c.rule), c.fields) << c.name;
  }
}

// What both readings say of a record: the line it starts on, its fields, an open quote; and of a
// comment line, its number.
struct Seen {
  std::uint64_t line = 0;
  std::uint64_t fields = 0;  // 0: a comment line
  bool open_quote = false;
  bool operator==(const Seen&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << s.line << '+' << s.fields << (s.open_quote ? " open" : "");
  }
};

struct Counted {
  std::vector<Seen> seen;
  std::uint64_t fields = 0;
  void begin() { fields = 0; }
  void literal(char16_t) {}
  void field(const FieldFacts<char16_t>&) { ++fields; }
  void end(const RecordFacts& r) { seen.push_back({r.line, fields, r.open_quote}); }
  void comment(std::uint64_t line) { seen.push_back({line, 0, false}); }
};

// The scan and the field rule read random text of every unit the rule knows alike: each record
// starts on the same line with as many fields, and the same lines are comments.
TEST(FieldRule, ReadsAsTheScanCounts) {
  std::mt19937 random(7);
  const std::u16string alphabet = u"a,\"\\\n\r #";
  for (int round = 0; round < 4000; ++round) {
    std::u16string text;
    const int size = static_cast<int>(random() % 24);
    for (int i = 0; i < size; ++i) text += alphabet[random() % alphabet.size()];
    check::Options options;
    options.quote = u'"';
    if (random() % 2 != 0) options.escape = u'\\';
    if (random() % 2 != 0) options.comment = u'#';
    options.skip_initial_space = random() % 2 != 0;

    std::string bytes(text.begin(), text.end());
    test::MemorySource source(bytes);
    test::RecordSink scanned;
    check::scan(source, u",", scanned, options);
    std::vector<Seen> scan;
    for (const auto& l : scanned.lines) {
      const check::LineEvent& e = l.event;
      if (e.comment) {
        scan.push_back({e.number, 0, false});
      } else if (e.units != 0) {
        scan.push_back({e.number, e.delimiters + 1, e.open_quote != 0});
      }
    }
    const check::text::FieldRule rule{u",", options.quote, options.escape, options.comment,
                                      options.skip_initial_space};
    Counted counted;
    check::text::read_fields(std::u16string_view(text), rule, counted);
    std::string shown;
    for (const char16_t u : text)
      shown += u == u'\n'   ? std::string("\\n")
               : u == u'\r' ? "\\r"
                            : std::string(1, static_cast<char>(u));
    ASSERT_EQ(counted.seen, scan) << "'" << shown << "' escape " << options.escape.has_value()
                                  << " comment " << options.comment.has_value() << " spaces "
                                  << options.skip_initial_space;
  }
}

}  // namespace
