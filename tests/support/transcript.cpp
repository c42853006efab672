/*
 * Records texts as lines in which values that change from run to run are replaced by placeholders,
 * so that two runs can be compared. Secrets are first collected from JSON by key or given
 * explicitly; each added text then has those replaced, and a second scan recognises ids, times,
 * tokens and hashes by their shape. Names must be registered before the text that holds them is
 * added, since stored lines are not rewritten. The numbering is shared by the whole transcript, so
 * the order of calls decides it.
 */
#include "support/transcript.hpp"

#include <algorithm>
#include <cctype>
#include <set>

namespace zel::test {
namespace {

// Keys whose text values are secrets or random codes.
const std::set<std::string> kSecretKeys = {
    "code",  "new_code",    "temp_password", "password",     "new_password", "pin",       "new_pin",
    "token", "guest_token", "qr_token",      "session_code", "resume_code",  "join_code", "service_join_code",
};

bool is_hex(char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'); }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool is_word(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-'; }

// Whether `text` at `at` follows `shape`: '9' a digit, 'x' a lower-case hex digit, any other
// character itself.
bool follows(std::string_view text, std::size_t at, std::string_view shape) {
  if (at + shape.size() > text.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const char c = text[at + i];
    const char s = shape[i];
    if (s == '9' ? !is_digit(c) : s == 'x' ? !is_hex(c) : c != s) return false;
  }
  return true;
}

constexpr std::string_view kUuid = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
constexpr std::string_view kDate = "9999-99-99";

// The length of the time of day after a date, "T10:00:00.123+00:00" or " 10:00:00", 0 if none.
std::size_t time_after_date(std::string_view text, std::size_t at) {
  // `at` is the separator's position; hours and minutes are required, while seconds, fraction and
  // zone are optional. "T10:00:00.123+00:00" measures 1+5+3+4+6 = 19.
  if (at >= text.size() || (text[at] != 'T' && text[at] != ' ') || !follows(text, at + 1, "99:99")) return 0;
  auto end = at + 6;
  if (follows(text, end, ":99")) end += 3;
  if (end < text.size() && text[end] == '.') {
    ++end;
    while (end < text.size() && is_digit(text[end])) ++end;
  }
  if (end < text.size() && text[end] == 'Z') return end + 1 - at;
  if (follows(text, end, "+99:99") || follows(text, end, "-99:99")) end += 6;
  return end - at;
}

// The length of a run of characters of a token (a JWT's three parts, a long hex digest) at `at`.
std::size_t token_run(std::string_view text, std::size_t at, bool (*member)(char)) {
  auto end = at;
  while (end < text.size() && member(text[end])) ++end;
  return end - at;
}

bool jwt_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.'; }
bool bcrypt_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '/' || c == '$';
}

}  // namespace

std::string Transcript::placeholder(const std::string& raw, const std::string& label) {
  // A value seen before keeps its first placeholder, whatever label comes now, so equal values
  // stay recognisably equal. New ones count per label: "<id 1>", "<id 2>", "<jwt 1>".
  auto [at, added] = names_.try_emplace(raw);
  if (added) at->second = "<" + label + " " + std::to_string(++label_counts_[label]) + ">";
  return at->second;
}

void Transcript::name_value(const std::string& raw, const std::string& label) {
  // An empty text would match everywhere, and a known value keeps its name.
  if (raw.empty() || names_.count(raw)) return;
  mask(raw, placeholder(raw, label));
}

// Unlike name_value, this overrides an earlier replacement. Longest first matters: a value that
// contains another must be replaced before its shorter part is.
void Transcript::mask(const std::string& raw, const std::string& replacement) {
  names_[raw] = replacement;
  if (std::find(named_.begin(), named_.end(), raw) != named_.end()) return;
  named_.push_back(raw);
  std::stable_sort(named_.begin(), named_.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

void Transcript::name_secrets(const nlohmann::json& value) {
  if (value.is_array()) {
    for (const auto& member : value) name_secrets(member);
    return;
  }
  if (!value.is_object()) return;
  for (const auto& [key, member] : value.items()) {
    if (member.is_string() && kSecretKeys.count(key)) {
      const auto& text = member.get_ref<const std::string&>();
      // A UUID gets its id placeholder like any other.
      if (!(text.size() == kUuid.size() && follows(text, 0, kUuid))) name_value(text, key);
    } else {
      // A secret key that holds an object or array is searched too; numbers and null name nothing.
      name_secrets(member);
    }
  }
}

std::string Transcript::normalise(const std::string& text) {
  // Named values first, longest first, each only where it stands alone; a code of digits only
  // where it is a quoted text, so that it never replaces an amount.
  std::string named = text;
  for (const auto& raw : named_) {
    const auto& label = names_.at(raw);
    // With the code 4821 named, "4821" in quotes is replaced but 4821.00 is not. At either edge of
    // the text there is no quote, so digits are left there.
    const bool digits = std::all_of(raw.begin(), raw.end(), is_digit);
    const auto alone_beside = [digits](char c) { return digits ? c == '"' : !is_word(c); };
    std::string out;
    std::size_t from = 0;
    for (auto at = named.find(raw); at != std::string::npos; at = named.find(raw, at + raw.size())) {
      const auto end = at + raw.size();
      const bool alone = (at == 0 ? !digits : alone_beside(named[at - 1])) &&
                         (end == named.size() ? !digits : alone_beside(named[end]));
      // `from` stays put, so the skipped match is copied with the next stretch.
      if (!alone) continue;
      out.append(named, from, at - from).append(label);
      from = at + raw.size();
    }
    out.append(named, from, std::string::npos);
    named = std::move(out);
  }

  std::string out;
  std::size_t at = 0;
  // One shape is tried after another at each position; a match is consumed whole, otherwise one
  // character is copied.
  while (at < named.size()) {
    const bool starts_word = at == 0 || !is_word(named[at - 1]);
    // An id may follow a prefix ("__brouillon_<id>"), never another letter or digit.
    const bool after_alnum = at > 0 && std::isalnum(static_cast<unsigned char>(named[at - 1])) != 0;
    if (!after_alnum && follows(named, at, kUuid) &&
        (at + kUuid.size() == named.size() || !is_word(named[at + kUuid.size()]))) {
      out += placeholder(named.substr(at, kUuid.size()), "id");
      at += kUuid.size();
    } else if (starts_word && follows(named, at, kDate)) {
      // "2026-03-14T10:00:00Z" is consumed as 10 + 10 characters and becomes <time>; the date
      // alone becomes <date>.
      const auto time = time_after_date(named, at + kDate.size());
      out += time > 0 ? "<time>" : "<date>";
      at += kDate.size() + time;
    } else if (starts_word && named.compare(at, 3, "eyJ") == 0) {
      const auto length = token_run(named, at, jwt_char);
      out += placeholder(named.substr(at, length), "jwt");
      at += length;
    } else if (named.compare(at, 4, "$2b$") == 0) {
      out += "<bcrypt>";
      at += token_run(named, at, bcrypt_char);
    } else if (starts_word && token_run(named, at, is_hex) >= 32) {
      // A run under 32 hex characters is kept, as it may be an ordinary word or number.
      out += "<hash>";
      at += token_run(named, at, is_hex);
    } else {
      out += named[at++];
    }
  }
  return out;
}

void Transcript::add(std::string_view kind, const std::string& text) {
  lines_.push_back(std::string(kind) + " " + normalise(text));
}

void Transcript::add_sorted(std::string_view kind, const std::vector<std::string>& texts) {
  std::vector<std::string> normalised;
  normalised.reserve(texts.size());
  // Placeholders are numbered here in the order given, before the sort, so the sort hides a
  // varying order only where no new number depends on it.
  for (const auto& text : texts) normalised.push_back(std::string(kind) + " " + normalise(text));
  std::sort(normalised.begin(), normalised.end());
  lines_.insert(lines_.end(), normalised.begin(), normalised.end());
}

std::string Transcript::text() const {
  std::string all;
  for (const auto& line : lines_) all.append(line).append("\n");
  return all;
}

}  // namespace zel::test
