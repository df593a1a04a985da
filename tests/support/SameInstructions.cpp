/*
 * Decodes a stretch of game code and its moved copy side by side and puts the first difference
 * into words. copy_difference walks the map of moved instructions with two running offsets, one
 * for each side, and decodes each pair at the addresses where the two would run. The pair then
 * goes through instruction_difference, which hands its operands to same_operand and the helpers
 * for memory and immediates. After the last pair come the moved length and the jump at the copy's
 * end. An empty string means no difference at every level.
 */
#include "SameInstructions.h"

#include <Zydis/Zydis.h>
#include <fmt/format.h>

#include <array>
#include <optional>

namespace test
{
	namespace
	{
		// The address is kept beside the instruction because a relative operand means nothing
		// without it.
		struct Decoded
		{
			std::uint64_t                                            address{ 0 };
			ZydisDecodedInstruction                                  instruction{};
			std::array<ZydisDecodedOperand, ZYDIS_MAX_OPERAND_COUNT> operands{};
		};

		// The prefixes that change what an instruction does; a branch's hints change nothing.
		constexpr ZydisInstructionAttributes meaningful_prefixes = ZYDIS_ATTRIB_HAS_LOCK | ZYDIS_ATTRIB_HAS_REP | ZYDIS_ATTRIB_HAS_REPE |
																   ZYDIS_ATTRIB_HAS_REPNE | ZYDIS_ATTRIB_HAS_XACQUIRE | ZYDIS_ATTRIB_HAS_XRELEASE | ZYDIS_ATTRIB_HAS_SEGMENT_FS | ZYDIS_ATTRIB_HAS_SEGMENT_GS;

		// Gives nothing at or past the end of the bytes, and nothing when Zydis rejects them, as
		// it does for an instruction that the end of the span cuts short.
		std::optional<Decoded> decode_at(std::span<const std::uint8_t> a_bytes, std::size_t a_offset, std::uint64_t a_address)
		{
			// Built once, on the first call, and only read after that.
			static const ZydisDecoder decoder = [] {
				ZydisDecoder made{};
				ZydisDecoderInit(&made, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
				return made;
			}();
			if (a_offset >= a_bytes.size()) {
				return std::nullopt;
			}
			Decoded decoded;
			decoded.address = a_address;
			const auto bytes = a_bytes.subspan(a_offset);
			if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, bytes.data(), bytes.size(), &decoded.instruction, decoded.operands.data()))) {
				return std::nullopt;
			}
			return decoded;
		}

		// A relative operand counts from the end of its instruction: a 5-byte call at 0x1000 with
		// displacement 0x10 reaches 0x1015.
		std::uint64_t absolute(const Decoded& a_decoded, const ZydisDecodedOperand& a_operand)
		{
			ZyanU64 address = 0;
			ZydisCalcAbsoluteAddress(&a_decoded.instruction, &a_operand, a_decoded.address, &address);
			return address;
		}

		// EIP takes the place of RIP as the base under an address-size prefix, and is just as
		// relative.
		bool is_relative_memory(const ZydisDecodedOperand& a_operand) noexcept
		{
			return a_operand.mem.base == ZYDIS_REGISTER_RIP || a_operand.mem.base == ZYDIS_REGISTER_EIP;
		}

		// Rip-relative operands are compared by the address they reach, since a faithful copy must
		// hold another displacement. A 7-byte instruction at 0x1000 with displacement 0x100
		// reaches 0x1107; its copy at 0x2000, of the same length, needs -0xF00 to get there. Other
		// displacements must match as they stand.
		bool same_memory(const Decoded& a_game, const ZydisDecodedOperand& a_was, const Decoded& a_copy, const ZydisDecodedOperand& a_is)
		{
			const auto& was = a_was.mem;
			const auto& is = a_is.mem;
			if (was.type != is.type || was.segment != is.segment || was.base != is.base || was.index != is.index || was.scale != is.scale || a_was.size != a_is.size) {
				return false;
			}
			if (is_relative_memory(a_was)) {
				return absolute(a_game, a_was) == absolute(a_copy, a_is);
			}
			return was.disp.has_displacement == is.disp.has_displacement && was.disp.value == is.disp.value;
		}

		// For a relative target the size is left out of the comparison, so a short jump that
		// became a near one in the copy passes if both lead to the same address. A plain immediate
		// must keep both its value and its size.
		bool same_immediate(const Decoded& a_game, const ZydisDecodedOperand& a_was, const Decoded& a_copy, const ZydisDecodedOperand& a_is)
		{
			if (a_was.imm.is_relative != a_is.imm.is_relative) {
				return false;
			}
			if (a_was.imm.is_relative) {
				return absolute(a_game, a_was) == absolute(a_copy, a_is);
			}
			return a_was.imm.value.u == a_is.imm.value.u && a_was.size == a_is.size;
		}

		bool same_operand(const Decoded& a_game, const ZydisDecodedOperand& a_was, const Decoded& a_copy, const ZydisDecodedOperand& a_is)
		{
			if (a_was.type != a_is.type) {
				return false;
			}
			switch (a_was.type) {
			case ZYDIS_OPERAND_TYPE_REGISTER:
				return a_was.reg.value == a_is.reg.value;
			case ZYDIS_OPERAND_TYPE_MEMORY:
				return same_memory(a_game, a_was, a_copy, a_is);
			case ZYDIS_OPERAND_TYPE_POINTER:
				return a_was.ptr.segment == a_is.ptr.segment && a_was.ptr.offset == a_is.ptr.offset;
			case ZYDIS_OPERAND_TYPE_IMMEDIATE:
				return same_immediate(a_game, a_was, a_copy, a_is);
			default:
				return true;
			}
		}

		// Register operands alone do not tell a zeroing mask from a merging one, or one rounding
		// mode from another, so these are compared on the instruction itself.
		bool same_vector_form(const ZydisDecodedInstruction& a_was, const ZydisDecodedInstruction& a_is) noexcept
		{
			return a_was.avx.vector_length == a_is.avx.vector_length && a_was.avx.mask.mode == a_is.avx.mask.mode && a_was.avx.mask.reg == a_is.avx.mask.reg &&
				   a_was.avx.broadcast.mode == a_is.avx.broadcast.mode && a_was.avx.rounding.mode == a_is.avx.rounding.mode;
		}

		// How the copy's instruction differs from the game's; empty when it does the same.
		std::string instruction_difference(const Decoded& a_game, const Decoded& a_copy)
		{
			const auto& was = a_game.instruction;
			const auto& is = a_copy.instruction;
			if (was.mnemonic != is.mnemonic) {
				return "another mnemonic";
			}
			if ((was.attributes & meaningful_prefixes) != (is.attributes & meaningful_prefixes)) {
				return "other prefixes";
			}
			if (!same_vector_form(was, is)) {
				return "another vector form";
			}
			// Equal counts let the loop below use one index for both sides.
			if (was.operand_count_visible != is.operand_count_visible) {
				return "another number of operands";
			}
			for (std::size_t i = 0; i < was.operand_count_visible; ++i) {
				if (!same_operand(a_game, a_game.operands[i], a_copy, a_copy.operands[i])) {
					return fmt::format("another operand {}", i);
				}
			}
			return {};
		}

		std::string jump_back_difference(std::span<const std::uint8_t> a_copy_bytes, std::size_t a_offset, std::uint64_t a_copy, std::uint64_t a_back)
		{
			const auto decoded = decode_at(a_copy_bytes, a_offset, a_copy + a_offset);
			if (!decoded || decoded->instruction.mnemonic != ZYDIS_MNEMONIC_JMP || !decoded->operands[0].imm.is_relative) {
				return fmt::format("the copy does not end in a relative jump at +{:#x}", a_offset);
			}
			if (absolute(*decoded, decoded->operands[0]) != a_back) {
				return fmt::format("the jump back leads to {:#x}, not {:#x}", absolute(*decoded, decoded->operands[0]), a_back);
			}
			// The jump must be the copy's last instruction: bytes left over after it count as a
			// difference.
			if (a_offset + decoded->instruction.length != a_copy_bytes.size()) {
				return fmt::format("the copy runs on past its jump back, to +{:#x}", a_copy_bytes.size());
			}
			return {};
		}
	}

	std::string copy_difference(std::span<const std::uint8_t> a_game, std::uint64_t a_site, const Patch::Moved& a_moved, std::uint64_t a_copy)
	{
		std::size_t game_offset = 0;
		std::size_t copy_offset = 0;
		for (const auto& moved : a_moved.instructions) {
			// The map is held to the offsets counted from the decoded lengths. If the first
			// instruction takes 2 bytes in the game and 5 in the copy, the second entry must say
			// +0x2 and +0x5.
			if (moved.game_offset != game_offset || moved.copy_offset != copy_offset) {
				return fmt::format("the map gives +{:#x} and +{:#x}, where the instructions are at +{:#x} and +{:#x}", moved.game_offset, moved.copy_offset, game_offset, copy_offset);
			}
			const auto game = decode_at(a_game, game_offset, a_site + game_offset);
			const auto copy = decode_at(a_moved.copy, copy_offset, a_copy + copy_offset);
			if (!game || !copy) {
				return fmt::format("the {} instruction at +{:#x} does not decode", game ? "copy's" : "game's", game ? copy_offset : game_offset);
			}
			if (const auto difference = instruction_difference(*game, *copy); !difference.empty()) {
				return fmt::format("the copy of the instruction at +{:#x} has {}", game_offset, difference);
			}
			// Each side advances by its own length, because the copy of an instruction may be
			// longer than the original.
			game_offset += game->instruction.length;
			copy_offset += copy->instruction.length;
		}
		// With an empty map this passes only for a moved length of 0.
		if (game_offset != a_moved.moved_length) {
			return fmt::format("the instructions moved end at +{:#x}, not at the moved length +{:#x}", game_offset, a_moved.moved_length);
		}
		return jump_back_difference(a_moved.copy, copy_offset, a_copy, a_site + a_moved.moved_length);
	}
}
