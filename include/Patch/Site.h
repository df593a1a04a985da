#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "Pattern.h"
#include "../REL/ModuleSegment.h"

namespace Patch
{
	// What a site holds before a change is written there, told apart for every kind of
	// change. Pure functions over the bytes found and the ranges they may lead into;
	// Install.h reads the sites in the running game. Bytes that could not be read are
	// passed as an empty span.

	enum class SiteState
	{
		game,        // the game's own code or data: the change is made
		own,         // this plug-in's change, made before: written again alike, or left as it is
		foreign,     // another module's change: left alone
		unexpected,  // anything else: the game is not the one expected, and the change is refused
	};

	struct Found
	{
		SiteState     state{ SiteState::unexpected };
		std::uint64_t target{ 0 };  // where the site leads; 0 when it leads nowhere
	};

	inline constexpr std::uint8_t  call_opcode = 0xE8;
	inline constexpr std::uint8_t  jump_opcode = 0xE9;
	inline constexpr std::uint8_t  indirect_opcode = 0xFF;
	inline constexpr std::uint8_t  indirect_call_modrm = 0x15;  // FF 15: call through [rip + disp32]
	inline constexpr std::uint8_t  indirect_jump_modrm = 0x25;  // FF 25: jump through [rip + disp32]
	inline constexpr std::size_t   branch5_length = 5;
	inline constexpr std::size_t   branch6_length = 6;
	inline constexpr std::size_t   pointer_length = sizeof(std::uint64_t);
	inline constexpr std::uint64_t pointer_alignment = alignof(std::uint64_t);  // a vtable slot's, as compilers lay vtables out
	// An import entry lies where the module's import directory puts it, which is the linker's
	// choice: LLD, with import libraries made by GNU dlltool, aligns the entries to 4 bytes.
	inline constexpr std::uint64_t import_entry_alignment = 1;

	// A 5-byte call (E8) or jump (E9) at a_site: the game's when it leads into a_code, this
	// plug-in's when it leads to a_own_stub (0: there is none yet), another module's when it
	// leads anywhere else; unexpected outside a_code or with another opcode.
	[[nodiscard]] Found classify_branch5(std::uint64_t a_site, std::span<const std::uint8_t> a_bytes, std::uint8_t a_opcode,
		const REL::ModuleSegment& a_code, std::uint64_t a_own_stub) noexcept;

	// The pointer slot that a 6-byte indirect call or jump (FF a_modrm disp32) at a_site goes
	// through, or none when the bytes are not that instruction.
	[[nodiscard]] std::optional<std::uint64_t> indirect_slot(std::uint64_t a_site, std::span<const std::uint8_t> a_bytes, std::uint8_t a_modrm) noexcept;

	// A 6-byte indirect call or jump at a_site, through a slot that holds a_slot_value (none
	// when it cannot be read): the game's when the slot lies in a_image, this plug-in's when
	// it is a_own_slot (0: none yet), another module's when it lies elsewhere; unexpected
	// outside a_code, with another instruction, or through a slot that cannot be read.
	[[nodiscard]] Found classify_branch6(std::uint64_t a_site, std::span<const std::uint8_t> a_bytes, std::uint8_t a_modrm,
		const REL::ModuleSegment& a_code, const REL::ModuleSegment& a_image, std::uint64_t a_own_slot,
		std::optional<std::uint64_t> a_slot_value) noexcept;

	// A code pointer: a vtable slot or an import entry, 8 bytes inside a_holder at a multiple
	// of a_alignment. This plug-in's when it is a_own, the game's when it leads into one of
	// a_game_targets, another module's when it leads to other code (a_leads_to_code, as the
	// running process says of it); unexpected when it lies outside a_holder, off its
	// alignment or leads to no code.
	[[nodiscard]] Found classify_pointer(std::uint64_t a_slot, std::span<const std::uint8_t> a_bytes, const REL::ModuleSegment& a_holder,
		std::span<const REL::ModuleSegment> a_game_targets, std::uint64_t a_own, bool a_leads_to_code,
		std::uint64_t a_alignment = pointer_alignment) noexcept;

	// The pointer that 8 bytes hold, little-endian.
	[[nodiscard]] std::uint64_t pointer_value(std::span<const std::uint8_t> a_bytes) noexcept;

	// A byte patch's site: the game's when it holds a_expected, this plug-in's when it holds
	// a_replacement, another module's when it starts with a call or jump out of a_code;
	// unexpected outside a_code or when it holds anything else. a_bytes may run on past the
	// patch's length, so that a 5-byte detour over a shorter patch is seen whole.
	[[nodiscard]] Found classify_bytes(std::uint64_t a_site, std::span<const std::uint8_t> a_bytes, const Pattern& a_expected,
		std::span<const std::uint8_t> a_replacement, const REL::ModuleSegment& a_code) noexcept;

	// The bytes as upper-case hex pairs separated by single spaces; a_length times "??" when
	// they could not be read.
	[[nodiscard]] std::string bytes_text(std::span<const std::uint8_t> a_bytes, std::size_t a_length);
}
