#pragma once
// Replies that many tests expect word for word.

#include <string>

namespace zel::test {

// A guard refusing the caller's role.
inline const std::string kForbidden = R"({"error":"action non autorisee pour ce role"})";
// The start of the refusal of a JSON body that does not fit its record.
inline const std::string kMisfit = "Failed to deserialize the JSON body into the target type: ";
// The setup wizard's state before its first step.
inline const std::string kWizardStart = R"({"completed":false,"completed_steps":[],"current_step":1})";

}  // namespace zel::test
