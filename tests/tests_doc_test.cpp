// Keeps docs/TESTS.md true to tests/native_kiv.cpp: every test of the table
// has exactly one section ("### <name>"), every tool run that the test's
// source makes appears in its section as "`kiv <command> <args...>`", and
// the standard input the section gives that run (in the text after its first
// mention, up to the next run or bullet) is the one the source gives it:
// "input `<bytes, \n for a newline>` (<n> bytes", "input empty (0 bytes)",
// or no input named at all.
//
// The source is read with simple rules, which fail loudly when the source
// takes a shape they do not know:
// - the tests are the rows `entry("<name>", <line>, <function>)` of
//   test_table(); a test's body runs from `void <function>() {` to the next
//   line that is a lone `}`;
// - a tool run is a chain from `kiv_command(` to `.run(`, whose `.arg(...)`
//   calls are all string literals, with its input in `.stdin_bytes("...")`;
//   `cleanup_run(<home>, "<verb>", "<id>")`, without input; a
//   `check_resolution_error(...)` call with `.args = {"...", ...}` and its
//   input in `.input = "..."`; or `start_poll_child(<tool>, <home>, "<id>",
//   {"<option>", ...})`, which runs `poll <id> <options>` on /dev/null;
// - no other function of the file may run the tool.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Problem {
  std::string text;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Problem{"cannot read " + path};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

std::size_t skip_spaces(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

// The string literal starting at `at` (which must be a quote), without
// escapes; `at` moves past it.
std::string literal_at(std::string_view text, std::size_t& at, std::string_view where) {
  if (at >= text.size() || text[at] != '"') {
    const std::size_t end = text.find_first_of(",)}\n", at);
    throw Problem{std::string(where) + ": `" + std::string(text.substr(at, end - at)) +
                  "` is not a string literal; write the tool's arguments as literals, or "
                  "teach tests/tests_doc_test.cpp to read this form"};
  }
  const std::size_t end = text.find('"', at + 1);
  if (end == std::string_view::npos) throw Problem{std::string(where) + ": unclosed literal"};
  std::string value(text.substr(at + 1, end - at - 1));
  if (value.find('\\') != std::string::npos) {
    throw Problem{std::string(where) + ": the literal \"" + value + "\" has an escape"};
  }
  at = end + 1;
  return value;
}

// The string literal starting at `at` as the bytes it stands for: the
// escapes \n, \t, \\ and \" are decoded, any other is refused.
std::string bytes_literal_at(std::string_view text, std::size_t& at, std::string_view where) {
  if (at >= text.size() || text[at] != '"') {
    throw Problem{std::string(where) + ": an input that is not a string literal"};
  }
  std::string value;
  for (++at; at < text.size() && text[at] != '"'; ++at) {
    if (text[at] != '\\') {
      value += text[at];
      continue;
    }
    if (++at >= text.size()) break;
    switch (text[at]) {
      case 'n':
        value += '\n';
        break;
      case 't':
        value += '\t';
        break;
      case '\\':
        value += '\\';
        break;
      case '"':
        value += '"';
        break;
      default:
        throw Problem{std::string(where) + ": an input literal with the escape \\" +
                      std::string(1, text[at]) + "; teach tests/tests_doc_test.cpp to read it"};
    }
  }
  if (at >= text.size()) throw Problem{std::string(where) + ": unclosed literal"};
  ++at;
  return value;
}

// The literals of a braced list `{"a", "b"}` starting at `at`.
std::vector<std::string> literal_list_at(std::string_view text, std::size_t& at,
                                         std::string_view where) {
  at = skip_spaces(text, at);
  if (at >= text.size() || text[at] != '{') {
    throw Problem{std::string(where) + ": expected a braced list of literals"};
  }
  std::vector<std::string> values;
  at = skip_spaces(text, at + 1);
  while (at < text.size() && text[at] != '}') {
    values.push_back(literal_at(text, at, where));
    at = skip_spaces(text, at);
    if (at < text.size() && text[at] == ',') at = skip_spaces(text, at + 1);
  }
  ++at;
  return values;
}

std::vector<std::size_t> find_all(std::string_view text, std::string_view needle) {
  std::vector<std::size_t> found;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1)) {
    found.push_back(at);
  }
  return found;
}

std::string join(const std::vector<std::string>& words) {
  std::string line = "kiv";
  for (const std::string& word : words) line += " " + word;
  return line;
}

// The table's rows: test name -> function name, in table order.
std::vector<std::pair<std::string, std::string>> table_rows(std::string_view source) {
  const std::size_t start = source.find("runner::TestTable test_table() {");
  if (start == std::string_view::npos) throw Problem{"no `runner::TestTable test_table() {`"};
  const std::size_t end = source.find("\n}\n", start);
  const std::string_view table = source.substr(start, end - start);
  std::vector<std::pair<std::string, std::string>> rows;
  for (std::size_t at : find_all(table, "entry(\"")) {
    at += 6;
    const std::string name = literal_at(table, at, "a row of test_table()");
    at = table.find(',', at);  // past the line number
    at = skip_spaces(table, table.find(',', at + 1) + 1);
    const std::size_t close = table.find(')', at);
    rows.emplace_back(name, std::string(table.substr(at, close - at)));
  }
  if (rows.empty()) throw Problem{"test_table() has no `entry(\"...\"` rows"};
  return rows;
}

// The top-level functions of the source: name -> body.
std::map<std::string, std::string> function_bodies(std::string_view source) {
  std::map<std::string, std::string> bodies;
  std::size_t line_start = 0;
  while (line_start < source.size()) {
    std::size_t line_end = source.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = source.size();
    const std::string_view line = source.substr(line_start, line_end - line_start);
    // A definition at column 0: `<type> <name>(...) {`, possibly over lines.
    const std::size_t paren = line.find('(');
    if (!line.empty() && !is_space(line[0]) && line[0] != '/' && line[0] != '#' && line[0] != '}' &&
        paren != std::string_view::npos) {
      std::size_t name_start = line.rfind(' ', paren);
      name_start = name_start == std::string_view::npos ? 0 : name_start + 1;
      const std::string name(line.substr(name_start, paren - name_start));
      if (line.find('{') != std::string_view::npos && line.ends_with("}")) {
        bodies[name] = std::string(line.substr(line.find('{')));  // a body of one line
        line_start = line_end + 1;
        continue;
      }
      const std::size_t open = source.find('{', line_start);
      const std::size_t semicolon = source.find(';', line_start);
      const std::size_t close = source.find("\n}\n", line_start);
      if (open != std::string_view::npos && open < semicolon && close != std::string_view::npos) {
        bodies[name] = std::string(source.substr(open, close + 2 - open));
        line_start = close + 3;
        continue;
      }
    }
    line_start = line_end + 1;
  }
  return bodies;
}

struct ToolRun {
  std::string line;                  // "kiv <words>"
  std::optional<std::string> input;  // nothing: no input given
};

// The input given at `.stdin_bytes(` or `.input = ` in `text`, if any.
std::optional<std::string> input_in(std::string_view text, std::string_view marker,
                                    std::string_view where) {
  std::size_t at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  at = skip_spaces(text, at + marker.size());
  return bytes_literal_at(text, at, where);
}

// The tool runs of one body, each as "kiv <words>" with its input.
std::vector<ToolRun> tool_runs(std::string_view body, std::string_view where) {
  std::vector<ToolRun> runs;
  for (const std::size_t start : find_all(body, "kiv_command(")) {
    const std::size_t end = body.find(".run(", start);
    if (end == std::string_view::npos) {
      throw Problem{std::string(where) + ": a kiv_command( chain without .run("};
    }
    const std::string_view chain = body.substr(start, end - start);
    std::vector<std::string> words;
    for (std::size_t at : find_all(chain, ".arg(")) {
      at += 5;
      words.push_back(literal_at(chain, at, where));
    }
    if (words.empty()) throw Problem{std::string(where) + ": a kiv_command( chain without .arg("};
    runs.push_back({join(words), input_in(chain, ".stdin_bytes(", where)});
  }
  for (std::size_t at : find_all(body, "cleanup_run(")) {
    at = body.find(',', at);
    if (at == std::string_view::npos) throw Problem{std::string(where) + ": cleanup_run( form"};
    at = skip_spaces(body, at + 1);
    std::string verb = literal_at(body, at, where);
    at = skip_spaces(body, body.find(',', at) + 1);
    runs.push_back({join({verb, literal_at(body, at, where)}), std::nullopt});
  }
  const std::vector<std::size_t> resolutions = find_all(body, "check_resolution_error(");
  const std::vector<std::size_t> args_lists = find_all(body, ".args = ");
  if (resolutions.size() != args_lists.size()) {
    throw Problem{std::string(where) + ": each check_resolution_error( needs one `.args = {...}`"};
  }
  for (std::size_t i = 0; i < args_lists.size(); ++i) {
    std::size_t at = args_lists[i] + 8;
    std::string line = join(literal_list_at(body, at, where));
    // The call's other members, up to the next call's `.args`.
    const std::size_t end = i + 1 < args_lists.size() ? args_lists[i + 1] : body.size();
    runs.push_back({std::move(line), input_in(body.substr(at, end - at), ".input = ", where)});
  }
  for (std::size_t at : find_all(body, "start_poll_child(")) {
    // start_poll_child(<tool>, <home>, "<id>", {"<option>", ...})
    at = body.find(',', body.find(',', at) + 1);
    if (at == std::string_view::npos) {
      throw Problem{std::string(where) + ": start_poll_child( form"};
    }
    at = skip_spaces(body, at + 1);
    std::vector<std::string> words{"poll", literal_at(body, at, where)};
    at = skip_spaces(body, at);
    if (body[at] == ',') {
      ++at;
      for (std::string& option : literal_list_at(body, at, where)) words.push_back(option);
    }
    runs.push_back({join(words), std::nullopt});  // a poll child reads /dev/null
  }
  return runs;
}

// The sections of the document: heading -> text up to the next heading, with
// every run of blanks and newlines made one blank.
std::multimap<std::string, std::string> doc_sections(std::string_view doc) {
  std::multimap<std::string, std::string> sections;
  std::string heading;
  std::string text;
  bool in_section = false;
  const auto close = [&] {
    if (in_section) sections.emplace(heading, text);
  };
  std::size_t line_start = 0;
  while (line_start < doc.size()) {
    std::size_t line_end = doc.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = doc.size();
    const std::string_view line = doc.substr(line_start, line_end - line_start);
    if (line.starts_with("#")) {
      close();
      in_section = line.starts_with("### ");
      heading.clear();
      for (const char c : line.substr(in_section ? 4 : 0)) {
        if (c != '`') heading += c;
      }
      while (!heading.empty() && is_space(heading.back())) heading.pop_back();
      text.clear();
    } else if (in_section) {
      for (const char c : line) {
        if (!is_space(c)) {
          text += c;
        } else if (!text.empty() && text.back() != ' ') {
          text += ' ';
        }
      }
      if (!text.empty() && text.back() != ' ') text += ' ';
    }
    line_start = line_end + 1;
  }
  close();
  return sections;
}

// The input as the document writes it: a newline as \n, a tab as \t.
std::string shown_input(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\t') {
      text += "\\t";
    } else {
      text += c;
    }
  }
  return text;
}

// What is wrong with the input that `section` gives `run` in the text from
// `from` up to the next tool run or bullet; nothing when it is right.
std::optional<std::string> input_problem(std::string_view section, std::size_t from,
                                         const ToolRun& run) {
  const std::size_t end = std::min(section.find("`kiv ", from), section.find("- **", from));
  const std::string_view text =
      section.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
  if (!run.input) {
    if (text.find("input `") == std::string_view::npos &&
        text.find("input empty") == std::string_view::npos) {
      return std::nullopt;
    }
    return std::string("is given an input, but the source runs it without one");
  }
  // "(1 byte" and "(12 bytes" alike.
  const std::string expected = run.input->empty() ? std::string("input empty (0 bytes)")
                                                  : "input `" + shown_input(*run.input) + "` (" +
                                                        std::to_string(run.input->size()) + " byte";
  if (text.find(expected) != std::string_view::npos) return std::nullopt;
  return "should be given its input as: " + expected + (run.input->empty() ? "" : "s)");
}

// Every way in which `doc` is not true to `source`; empty when it is.
std::vector<std::string> doc_problems(std::string_view source, std::string_view doc) {
  std::vector<std::string> problems;
  try {
    const auto rows = table_rows(source);
    const auto bodies = function_bodies(source);
    const auto sections = doc_sections(doc);
    std::set<std::string> names;
    std::set<std::string> functions;
    for (const auto& [name, function] : rows) {
      names.insert(name);
      functions.insert(function);
    }
    // Helpers that run the tool are read at their call sites; any other is
    // a form these rules do not know.
    const std::set<std::string> known_helpers = {"kiv_command", "cleanup_run",
                                                 "check_resolution_error"};
    for (const auto& [function, body] : bodies) {
      if (functions.contains(function) || known_helpers.contains(function)) continue;
      if (body.find("kiv_command(") != std::string::npos ||
          body.find("start_poll_child(") != std::string::npos) {
        problems.push_back("the helper " + function +
                           "() runs the tool: teach tests/tests_doc_test.cpp to read its calls");
      }
    }
    for (const auto& [name, function] : rows) {
      const std::size_t count = sections.count(name);
      if (count != 1) {
        problems.push_back("docs/TESTS.md has " + std::to_string(count) + " sections `### " + name +
                           "`; it needs exactly one");
        continue;
      }
      const auto body = bodies.find(function);
      if (body == bodies.end()) {
        problems.push_back("no body of " + function + "() (the test " + name + ") found");
        continue;
      }
      const std::string& section = sections.find(name)->second;
      for (const ToolRun& run : tool_runs(body->second, name)) {
        const std::size_t mention = section.find("`" + run.line + "`");
        if (mention == std::string::npos) {
          problems.push_back("the section of " + name + " does not name its tool run `" + run.line +
                             "`");
          continue;
        }
        if (std::optional<std::string> problem =
                input_problem(section, mention + run.line.size() + 2, run)) {
          problems.push_back("the section of " + name + ": `" + run.line + "` " + *problem);
        }
      }
    }
    for (const auto& [heading, text] : sections) {
      if (!names.contains(heading)) {
        problems.push_back("docs/TESTS.md has a section `### " + heading +
                           "`, which is no test of test_table()");
      }
    }
  } catch (const Problem& problem) {
    problems.push_back("tests/native_kiv.cpp: " + problem.text);
  }
  return problems;
}

std::string listed(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& problem : problems) text += "\n  " + problem;
  return text;
}

TEST(TestsDoc, DescribesEveryTestAndEveryToolRunOfTheSuite) {
  const std::string source = read_file(KIV_SOURCE_DIR "/tests/native_kiv.cpp");
  const std::string doc = read_file(KIV_SOURCE_DIR "/docs/TESTS.md");
  const std::vector<std::string> problems = doc_problems(source, doc);
  EXPECT_TRUE(problems.empty()) << "docs/TESTS.md is out of step with tests/native_kiv.cpp:"
                                << listed(problems);
  EXPECT_EQ(table_rows(source).size(), 22U);
}

// A small suite in the shapes of the real one, and how each fault of its
// document is named.
constexpr std::string_view kSource = R"(
void cleanup_run(const path& home, std::string verb, std::string id) {
  (void)kiv_command(home).arg(std::move(verb)).arg(std::move(id)).run();
}

RunResult check_resolution_error(const path& home, const ResolutionRun& run,
                                 Where where = Where::current()) {
  ToolCommand command = kiv_command(home);
  return command.run(where);
}

void native_one() {
  TempHome home = setup_home();
  started(kiv_command(home.path())
              .arg("deliver")
              .arg("recvr")
              .stdin_bytes("hello\n")
              .run(),
          "deliver failed");
  cleanup_run(home.path(), "stop", "recvr");
}

void native_two() {
  kiv_suite::PollChild poll =
      started(kiv_suite::start_poll_child(tool_path(), home.path(), "p", {"--setup", "--once"}));
  check_resolution_error(home.path(), {.args = {"live", "signoff", "true"}, .input = "x"});
}

runner::TestTable test_table() {
  return {
      entry("native_one", 10, native_one),
      entry("native_two", 20,
            native_two),
  };
}
)";

constexpr std::string_view kDoc = R"(# Tests
## Area
### native_one
- **Runs:** `kiv deliver
  recvr`, input `hello\n` (6 bytes), then `kiv stop recvr`.
- **Judges:** the input `x` is not read.
### `native_two`
`kiv poll p --setup --once` and `kiv live signoff true` with input `x` (1 byte).
)";

TEST(TestsDoc, ATrueDocumentPasses) { EXPECT_EQ(listed(doc_problems(kSource, kDoc)), ""); }

TEST(TestsDoc, EachFaultIsNamed) {
  const auto replace = [](std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const std::string doc(kDoc);
  const std::string source(kSource);
  struct Case {
    std::string source;
    std::string doc;
    std::string problems;
  };
  const Case cases[] = {
      {source, replace(doc, "### native_one", "### native_uno"),
       "\n  docs/TESTS.md has 0 sections `### native_one`; it needs exactly one"
       "\n  docs/TESTS.md has a section `### native_uno`, which is no test of test_table()"},
      {source, doc + "### native_two\n",
       "\n  docs/TESTS.md has 2 sections `### native_two`; it needs exactly one"},
      {source, replace(doc, "`kiv stop recvr`", "a stop"),
       "\n  the section of native_one does not name its tool run `kiv stop recvr`"},
      {source, replace(doc, "`kiv poll p --setup --once`", "`kiv poll p --once`"),
       "\n  the section of native_two does not name its tool run `kiv poll p --setup --once`"},
      {source, replace(doc, "`kiv live signoff true`", "`kiv live signoff`"),
       "\n  the section of native_two does not name its tool run `kiv live signoff true`"},
      // A run named in another test's section does not count for this one.
      {source, replace(replace(doc, "`kiv stop recvr`", ""), "and", "`kiv stop recvr`"),
       "\n  the section of native_one does not name its tool run `kiv stop recvr`"},
      {replace(source, ".arg(\"recvr\")", ".arg(id)"), doc,
       "\n  tests/native_kiv.cpp: native_one: `id` is not a string literal; write the tool's "
       "arguments as literals, or teach tests/tests_doc_test.cpp to read this form"},
      // The input of each run: its bytes and their count, none where the
      // source gives none, "empty" where it gives an empty one.
      {source, replace(doc, "(6 bytes)", "(5 bytes)"),
       "\n  the section of native_one: `kiv deliver recvr` should be given its input as: input "
       "`hello\\n` (6 bytes)"},
      {source, replace(doc, "`hello\\n`", "`hello`"),
       "\n  the section of native_one: `kiv deliver recvr` should be given its input as: input "
       "`hello\\n` (6 bytes)"},
      {source, replace(doc, "then `kiv stop recvr`.", "then `kiv stop recvr`, input `x` (1 byte)."),
       "\n  the section of native_one: `kiv stop recvr` is given an input, but the source runs it "
       "without one"},
      {source,
       replace(doc, "`kiv poll p --setup --once`", "`kiv poll p --setup --once` (input empty)"),
       "\n  the section of native_two: `kiv poll p --setup --once` is given an input, but the "
       "source runs it without one"},
      {replace(source, ".stdin_bytes(\"hello\\n\")", ".stdin_bytes(\"\")"), doc,
       "\n  the section of native_one: `kiv deliver recvr` should be given its input as: input "
       "empty (0 bytes)"},
      {replace(source, ".input = \"x\"", ".input = \"x\\ty\""),
       replace(doc, "`x` (1 byte)", "`x\\ty` (3 bytes)"), ""},
      {replace(source, ".stdin_bytes(\"hello\\n\")", ".stdin_bytes(\"\\x01\")"), doc,
       "\n  tests/native_kiv.cpp: native_one: an input literal with the escape \\x; teach "
       "tests/tests_doc_test.cpp to read it"},
      {source +
           "void run_twice(const path& home) {\n  (void)kiv_command(home).arg(\"x\").run();\n}\n",
       doc,
       "\n  the helper run_twice() runs the tool: teach tests/tests_doc_test.cpp to read its "
       "calls"},
      {source + "void run_once(const path& home) { (void)kiv_command(home).arg(\"x\").run(); }\n",
       doc,
       "\n  the helper run_once() runs the tool: teach tests/tests_doc_test.cpp to read its calls"},
      {replace(source, "entry(\"native_two\", 20,\n            native_two),", ""), doc,
       "\n  the helper native_two() runs the tool: teach tests/tests_doc_test.cpp to read its calls"
       "\n  docs/TESTS.md has a section `### native_two`, which is no test of test_table()"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listed(doc_problems(c.source, c.doc)), c.problems);
  }
}

}  // namespace
