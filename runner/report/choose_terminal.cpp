/*
 * Chooses the console's terminal. A terminfo description found and read for TERM wins; if there is
 * none and MSYSCON holds the value checked, a built-in description is used. In every other case,
 * including an unset TERM, the result is a console-attribute terminal.
 */
#include "runner/report/console_api.hpp"
#include "runner/report/console_attr_terminal.hpp"
#include "runner/report/terminal.hpp"
#include "runner/report/terminfo_database.hpp"
#include "runner/report/terminfo_reader.hpp"
#include "runner/report/terminfo_terminal.hpp"

namespace runner::report {

std::unique_ptr<Terminal> choose_terminal(OutputSink& out, const Environment& env) {
  if (const auto term = env.get("TERM")) {
    if (const auto path = find_terminfo_file(*term, env)) {
      TerminfoReadResult read = read_terminfo_file(*path);
      if (read.description) {
        return std::make_unique<TerminfoTerminal>(out, std::move(*read.description));
      }
    }
    if (env.get("MSYSCON") == "mintty.exe") {
      return std::make_unique<TerminfoTerminal>(out, builtin_mintty_description());
    }
  }
  return std::make_unique<ConsoleAttrTerminal>(out, make_console_api());
}

}  // namespace runner::report
