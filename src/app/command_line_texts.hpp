#pragma once
// The command line's own texts, in French: the help's labels, its lists of the desktop commands
// and of the environment, and the mistakes that the parser finds.

#include <string>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace zel {

// The labels, the help and version flags and the footer of the program's command line; set
// before the options and commands are added, which take them from it.
void describe_in_french(CLI::App& cli, const std::string& version);

// The parser's refusal, with the names and values it gives, and where to read the help.
std::string parse_error_in_french(const CLI::ParseError& error);

}  // namespace zel
