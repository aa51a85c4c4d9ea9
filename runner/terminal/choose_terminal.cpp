/*
 * Picks the terminal that writes the report: one built from the terminfo description that TERM
 * names, else the built-in mintty description, else the console-attribute terminal.
 */
#include "runner/terminal/console_api.hpp"
#include "runner/terminal/console_attr_terminal.hpp"
#include "runner/terminal/terminal.hpp"
#include "runner/terminal/terminfo_database.hpp"
#include "runner/terminal/terminfo_reader.hpp"
#include "runner/terminal/terminfo_terminal.hpp"

namespace runner::terminal {

std::unique_ptr<Terminal> choose_terminal(OutputSink& out, const Environment& env) {
  if (const auto term = env.get("TERM")) {
    if (const auto path = find_terminfo_file(*term, env)) {
      TerminfoReadResult read = read_terminfo_file(*path);
      if (read.description) {
        return std::make_unique<TerminfoTerminal>(out, std::move(*read.description));
      }
    }
    // Reached when no description was found or it could not be read, and only when TERM is set,
    // even to an empty value.
    if (env.get("MSYSCON") == "mintty.exe") {
      return std::make_unique<TerminfoTerminal>(out, builtin_mintty_description());
    }
  }
  return std::make_unique<ConsoleAttrTerminal>(out, make_console_api());
}

}  // namespace runner::terminal
