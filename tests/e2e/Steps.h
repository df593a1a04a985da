#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Host.h"

// Steps that the scenarios share, run inside the child.

// A patched call leads to an absolute jump, FF 25 00 00 00 00, followed by its 8-byte target.
inline constexpr std::size_t stub_length = 14;
inline constexpr std::size_t stub_target_offset = 6;

[[nodiscard]] std::string_view yes_no(bool a_value) noexcept;

// Writes the game's full address library for the host's platform, loads the plug-in and
// reports "load" with its answer.
void start_game(host::Host& a_host, host::Platform a_platform = host::Platform::steam);

// One frame of the game's sprint handling, reported as "<key>=<answer> <sprint byte>".
void play_frame(std::string_view a_key, float a_value, float a_held);
void play_press_hold_release();

// Reports the call site ("site"), where its call leads ("stub_place": pool, dll, exe or
// other), the stub's bytes ("stub"), whether the stub's jump lands in the plug-in
// ("jump_into_plugin") and the start of the host's pool ("pool", when there is one).
void report_patch(const host::Host& a_host);

// A pattern's bytes, as Game.h writes them ("48 8D 05 ?? ..."): no value for "??".
[[nodiscard]] std::vector<std::optional<std::uint8_t>> pattern_bytes(std::string_view a_pattern);

// Offsets of the pattern's matches in the game's image, all over its code section: found by
// a plain search of the test's own, not by the plug-in's scanner.
[[nodiscard]] std::vector<std::uint64_t> pattern_matches(std::string_view a_pattern);
