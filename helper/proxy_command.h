#pragma once

#include "action_result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::helper {

// One call of the network settings tool: the program path, then its arguments.
using Step = std::vector<std::string>;

// Cuts one step into words by the shell's word-splitting and quote-removal
// rules and nothing else: no expansion, redirection or command separator.
// nullopt when a quote is not closed.
std::optional<Step> splitWords(std::string_view step);

// The steps of a proxy command when every piece between "&&" is a call of
// `toolPath` with a proxy-related subcommand; nullopt otherwise, and then
// nothing may run.
std::optional<std::vector<Step>> checkProxyCommand(std::string_view command,
                                                   std::string_view toolPath);

// Whether `subcommand` reads or changes proxy settings (the only ones the
// helper runs with root rights).
bool isProxySubcommand(std::string_view subcommand);

// Runs the steps one after another, directly (never through a shell), stopping
// at the first that cannot start or exits non-zero.
ActionResult runProxyCommand(const std::vector<Step>& steps);

// The text that goes with a run: standard error when it holds anything, else
// standard output; empty when not valid UTF-8; white space trimmed at both ends.
std::string resultText(const std::string& standardOutput, const std::string& standardError);

} // namespace velmora::helper
