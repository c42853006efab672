/*
 * Gives the CLI11 command line its French texts. describe_in_french relabels the parser's
 * formatter, sets the help and version flags and builds the footer from the dispatcher's command
 * table and a fixed text on the environment. When parsing fails, parse_error_in_french picks a
 * French sentence by the error's type and cuts the names and values out of CLI11's English
 * message, so it depends on that library's wording.
 */
#include "app/command_line_texts.hpp"

#include <CLI/CLI.hpp>

#include <string_view>

#include <fmt/format.h>

#include "commands/dispatch.hpp"

namespace zel {
namespace {

// Written by hand, unlike the command list: a variable's name or a default such as 4180 changed
// elsewhere must be changed here too.
constexpr const char* kEnvironmentHelp = R"(Environnement :
  ZEL_DAVUD_DATA_DIR     dossier de donnees sans --data-dir
                         (par defaut : $XDG_DATA_HOME/zel-davud, sinon ~/.local/share/zel-davud)
  ZEL_DAVUD_PORT         port TCP du serveur LAN sans --port (par defaut : 4180)
  ZEL_DAVUD_JWT_SECRET   secret qui signe les jetons du personnel
                         (par defaut : un secret tire au hasard, garde dans "jwt_secret" du dossier)
  ZEL_DAVUD_BACKEND_URL  adresse des fonctions du service heberge, "https://<projet>/functions/v1"
  ZEL_DAVUD_BACKEND_KEY  cle d'API du service heberge
                         (par defaut "base_url" et "api_key" de "hosted_service.json" du dossier ;
                         sans elles, aucun service heberge n'est appele)

Une commande se lance en tant que proprietaire du dossier de donnees ; elle tourne dans le serveur
qui tient le dossier, sinon dans un processus a elle, puis ecrit sa reponse JSON et sort avec 0,
ou son erreur et sort avec 1.)";

// A Text argument with the key "filePath" reads `"filePath": texte`.
std::string argument_text(const commands::ArgSpec& arg) {
  switch (arg.kind) {
    case commands::ArgKind::Text:
      return fmt::format(R"("{}": texte)", arg.key);
    case commands::ArgKind::TextOrNull:
      return fmt::format(R"("{}": texte ou null, facultatif)", arg.key);
    case commands::ArgKind::Index:
      return fmt::format(R"("{}": entier >= 0)", arg.key);
  }
  // Reached only by a value outside the enumeration. The switch has no default, so that a compiler
  // can warn when a new kind has no text.
  return {};
}

// One line a command, with its arguments, from the dispatcher's own table.
std::string desktop_commands_help() {
  std::string out = "Commandes du bureau (zel-davud command NOM ['{\"cle\": valeur}']) :\n";
  for (const auto& command : commands::desktop_commands()) {
    std::string args;
    for (const auto& arg : command.args) args += (args.empty() ? "" : ", ") + argument_text(arg);
    // Names are padded to 22 columns so that the arguments line up: "schedule_restore" has 16
    // letters and gets 6 spaces more. A longer name is not cut, it only pushes its arguments
    // right. The doubled braces print as single ones.
    out += args.empty() ? fmt::format("  {}\n", command.name) : fmt::format("  {:<22} {{{}}}\n", command.name, args);
  }
  return out;
}

// The text after `mark`, or all of it without one.
std::string_view after(std::string_view text, std::string_view mark) {
  // The result points into `text` and owns nothing, so it must be used while that text lives.
  const auto at = text.find(mark);
  return at == std::string_view::npos ? text : text.substr(at + mark.size());
}

// The text before `mark`, or all of it without one.
std::string_view before(std::string_view text, std::string_view mark) { return text.substr(0, text.find(mark)); }

}  // namespace

void describe_in_french(CLI::App& cli, const std::string& version) {
  // The English words are the keys CLI11 looks its labels up by, so they must match its own
  // exactly; a word without a label is printed as it is.
  const auto labels = cli.get_formatter();
  for (const auto& [english, french] : {std::pair{"Usage", "Utilisation"},
                                        {"OPTIONS", "OPTIONS"},
                                        {"SUBCOMMAND", "COMMANDE"},
                                        {"Positionals", "Arguments"},
                                        {"TEXT", "TEXTE"},
                                        {"UINT", "ENTIER"},
                                        {"REQUIRED", "OBLIGATOIRE"}}) {
    labels->label(english, french);
  }
  cli.set_help_flag("-h,--help", "affiche cette aide et sort");
  cli.set_version_flag("--version", version, "affiche la version et sort");
  cli.footer(desktop_commands_help() + "\n" + kEnvironmentHelp);
}

// If CLI11 words a message differently and a mark is not found, `before` and `after` return the
// whole text: the user then sees some English, but no detail is lost.
std::string parse_error_in_french(const CLI::ParseError& error) {
  const std::string_view text = error.what();
  std::string mistake;
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    // "fichier is required" gives "fichier".
    mistake = fmt::format("argument manquant : {}", before(text, " is required"));
  } else if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    mistake = fmt::format("argument inattendu : {}", after(text, "expected: "));
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    mistake = fmt::format("valeur manquante : {}", before(text, ":"));
  } else if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
    // "Could not convert: --port = abc" becomes "--port = abc", then "--port" and "abc". The cut
    // is at the first " = ", so a value that contains one stays whole.
    const auto option = after(text, "Could not convert: ");
    mistake = fmt::format("valeur invalide pour {} : {}", before(option, " = "), after(option, " = "));
  } else {
    mistake = fmt::format("ligne de commande invalide : {}", text);
  }
  return mistake + "\nvoir zel-davud --help";
}

}  // namespace zel
