/*
 * Drives the host and the game's sprint handling through fixed steps, reporting each result under
 * a key, and searches the game's loaded code for byte patterns. Addresses are sorted into pool,
 * plug-in or game by reading module headers in memory, and report_patch uses this to follow the
 * call site to its stub and on to the stub's target. It reads the code as it stands at that
 * moment, so its answer depends on whether start_game has run before it.
 */
#include "Steps.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "Game.h"
#include "Report.h"

namespace
{
	constexpr std::size_t reported_pool_bytes = host::branch_pool_size + 4;  // and a little beyond

	// A module handle is the address its image is mapped at, so the headers are read straight from
	// memory. The handle must not be null.
	std::uint64_t module_size(HMODULE a_module) noexcept
	{
		const auto base = reinterpret_cast<const std::uint8_t*>(a_module);
		const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
		return reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew)->OptionalHeader.SizeOfImage;
	}

	bool in_module(HMODULE a_module, std::uintptr_t a_address) noexcept
	{
		const auto base = reinterpret_cast<std::uintptr_t>(a_module);
		// The null test comes first because module_size reads through the handle. The end is
		// exclusive: the byte just past the image is outside.
		return a_module && a_address >= base && a_address < base + module_size(a_module);
	}

	std::string_view place_of(const host::Host& a_host, std::uintptr_t a_address)
	{
		const auto pool = a_host.pool_page();
		const auto start = reinterpret_cast<std::uintptr_t>(pool.data());
		if (!pool.empty() && a_address >= start && a_address < start + pool.size()) {
			return "pool";
		}
		if (in_module(a_host.plugin(), a_address)) {
			return "dll";
		}
		if (in_module(::GetModuleHandleW(nullptr), a_address)) {
			return "exe";
		}
		return "other";
	}

	// A pattern byte without a value matches anything. There is no length check here, so a_code
	// must hold at least as many bytes as the pattern; the loop in pattern_matches sees to that.
	bool matches_at(std::span<const std::uint8_t> a_code, const std::vector<std::optional<std::uint8_t>>& a_pattern)
	{
		for (std::size_t i = 0; i < a_pattern.size(); ++i) {
			if (a_pattern[i] && *a_pattern[i] != a_code[i]) {
				return false;
			}
		}
		return true;
	}

	// The game's code section, as the module's section table gives it.
	std::span<const std::uint8_t> game_code()
	{
		const auto base = reinterpret_cast<const std::uint8_t*>(game::image_base());
		const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
		const auto sections = std::span{ IMAGE_FIRST_SECTION(nt), nt->FileHeader.NumberOfSections };
		// Six bytes take in the terminating zero, so a longer name such as ".textbss" does not
		// match.
		const auto text = std::ranges::find_if(sections, [](const IMAGE_SECTION_HEADER& a_section) { return std::memcmp(a_section.Name, ".text", 6) == 0; });
		return { base + text->VirtualAddress, text->Misc.VirtualSize };
	}
}

std::vector<std::optional<std::uint8_t>> pattern_bytes(std::string_view a_pattern)
{
	std::vector<std::optional<std::uint8_t>> bytes;
	for (std::size_t at = 0; at < a_pattern.size(); at += 3) {
		const auto token = std::string{ a_pattern.substr(at, 2) };
		bytes.push_back(token == "??" ? std::nullopt : std::optional{ static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)) });
	}
	return bytes;
}

std::vector<std::uint64_t> pattern_matches(std::string_view a_pattern)
{
	const auto                 code = game_code();
	const auto                 pattern = pattern_bytes(a_pattern);
	std::vector<std::uint64_t> found;
	// Adding on the left, rather than subtracting from code.size(), keeps a pattern longer than
	// the code from wrapping round. Advancing by one byte also finds overlapping matches.
	for (std::size_t at = 0; at + pattern.size() <= code.size(); ++at) {
		if (matches_at(code.subspan(at), pattern)) {
			found.push_back(game::image_offset(code.data() + at));
		}
	}
	return found;
}

std::string_view yes_no(bool a_value) noexcept
{
	return a_value ? "yes" : "no";
}

void start_game(host::Host& a_host, host::Platform a_platform)
{
	host::write_library(a_platform, host::encode_library());
	report("load", a_host.load_plugin() ? "true" : "false");
}

void play_frame(std::string_view a_key, float a_value, float a_held)
{
	const bool answer = game::sprint_frame(game::make_event(a_value, a_held));
	// The flags byte is read after the frame has run, so it shows the state the frame left behind,
	// as in "false 04".
	report(a_key, std::string{ answer ? "true" : "false" } + " " + hex_bytes(std::span{ &game_player->state_flags, 1 }));
}

void play_press_hold_release()
{
	play_frame("press", 1.0f, 0.0f);
	play_frame("held", 1.0f, 0.5f);
	play_frame("held", 1.0f, 1.5f);
	play_frame("release", 0.0f, 1.5f);
}

void report_patch(const host::Host& a_host)
{
	const auto site = game::call_site();
	const auto stub = game::call_target(site);
	report("site", hex_bytes(game::call_site_bytes()));
	report("stub_place", place_of(a_host, stub));
	if (place_of(a_host, stub) == "exe") {
		return;  // still the game's own call
	}
	report("stub", hex_bytes(std::span{ reinterpret_cast<const std::uint8_t*>(stub), stub_length }));
	std::uint64_t jump = 0;
	// The target starts 6 bytes into the stub, after the instruction, and its 8 bytes end at 14,
	// the stub's length. It is copied out because that address need not be aligned.
	std::memcpy(&jump, reinterpret_cast<const void*>(stub + stub_target_offset), sizeof(jump));
	report("jump_into_plugin", yes_no(in_module(a_host.plugin(), jump)));
	if (const auto pool = a_host.pool_page(); !pool.empty()) {
		report("pool", hex_bytes(pool.first(reported_pool_bytes)));
	}
}
