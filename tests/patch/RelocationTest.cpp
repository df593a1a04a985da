#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "Patch/Relocation.h"
#include "RealFunctions.h"
#include "SameInstructions.h"

namespace
{
	using Patch::MoveRefusal;
	using bytes_t = std::vector<std::uint8_t>;

	constexpr std::uint64_t function = 0x140001000;
	constexpr std::uint64_t data = 0x140200000;          // the game's data, near its code
	constexpr std::uint64_t foreign_stub = 0x1A0000000;  // another module's hook, within reach of the game's code
	constexpr std::uint64_t copy_above = 0x140401000;
	constexpr std::uint64_t copy_below = 0x13F000000;
	constexpr std::uint64_t copy_far = 0x7FF600000000;  // beyond a 32-bit reach of the game's code

	constexpr std::uint64_t at(std::size_t a_offset) { return function + a_offset; }

	bytes_t cat(std::initializer_list<bytes_t> a_parts)
	{
		bytes_t bytes;
		for (const auto& part : a_parts) {
			bytes.insert(bytes.end(), part.begin(), part.end());
		}
		return bytes;
	}

	bytes_t le32(std::uint64_t a_value)
	{
		return { static_cast<std::uint8_t>(a_value), static_cast<std::uint8_t>(a_value >> 8), static_cast<std::uint8_t>(a_value >> 16),
			static_cast<std::uint8_t>(a_value >> 24) };
	}

	// An instruction at a_offset: a_lead, the rel32 to a_target, then a_tail (an immediate
	// after a displacement), whose end the displacement counts from.
	bytes_t rel32(std::size_t a_offset, bytes_t a_lead, std::uint64_t a_target, const bytes_t& a_tail = {})
	{
		const auto end = at(a_offset) + a_lead.size() + 4 + a_tail.size();
		return cat({ a_lead, le32(a_target - end), a_tail });
	}

	// A function's code: a_bytes, then a return and int3 padding.
	bytes_t ends(const bytes_t& a_bytes)
	{
		return cat({ a_bytes, { 0xC3, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC } });
	}

	// The plan for a site a_site_offset bytes into a function's a_code, and its copy at a_copy.
	std::variant<Patch::Moved, Patch::Refused> move(const bytes_t& a_code, std::size_t a_site_offset, std::uint64_t a_copy)
	{
		auto plan = Patch::plan_move({ { function, a_code }, function, at(a_site_offset) });
		if (auto* refused = std::get_if<Patch::Refused>(&plan)) {
			return std::move(*refused);
		}
		return std::get<Patch::MovePlan>(plan).copy_at(a_copy);
	}

	struct MoveCase
	{
		const char* name;
		bytes_t     code;
		std::size_t site_offset;
		std::size_t moved_length;
	};

	// Each relocation rule: the copy decodes to the same instructions, reaching the same
	// addresses, from either side of the game's code, in the size the plan counted.
	TEST(Relocation, CopyDoesTheSameFromWhereItLies)
	{
		const std::vector<MoveCase> cases{
			{ "one instruction covers the jump", ends({ 0x48, 0x89, 0x5C, 0x24, 0x08, 0x57 }), 0, 5 },
			{ "instructions end past the jump", ends({ 0x40, 0x53, 0x48, 0x83, 0xEC, 0x20 }), 0, 6 },
			{ "a rip-relative load", ends(rel32(0, { 0x48, 0x8B, 0x05 }, data)), 0, 7 },
			{ "a rip-relative store, its immediate after the displacement", ends(rel32(0, { 0xC7, 0x05 }, data, le32(0x12345678))), 0, 10 },
			{ "a rip-relative compare with a byte", ends(rel32(0, { 0x80, 0x3D }, data, { 0x00 })), 0, 7 },
			{ "a rip-relative address taken", ends(rel32(0, { 0x48, 0x8D, 0x0D }, data)), 0, 7 },
			{ "a rip-relative vector load (VEX)", ends(rel32(0, { 0xC5, 0xF8, 0x10, 0x05 }, data)), 0, 8 },
			{ "a rip-relative vector load (EVEX)", ends(rel32(0, { 0x62, 0xF1, 0x7C, 0x48, 0x10, 0x05 }, data)), 0, 10 },
			{ "a call", ends(rel32(0, { 0xE8 }, at(0x5000))), 0, 5 },
			{ "a call after a push", ends(cat({ { 0x40, 0x53 }, rel32(2, { 0xE8 }, at(0x5000)) })), 0, 7 },
			{ "another module's jump at the start", ends(rel32(0, { 0xE9 }, foreign_stub)), 0, 5 },
			{ "another module's jump through a pointer", cat({ { 0xFF, 0x25, 0, 0, 0, 0 }, le32(foreign_stub), le32(foreign_stub >> 32) }), 0, 6 },
			{ "a short conditional jump, widened", ends({ 0x48, 0x85, 0xC9, 0x74, 0x10 }), 0, 5 },
			{ "a short conditional jump to the first byte", ends({ 0x48, 0xFF, 0xC8, 0x75, 0xFB }), 0, 5 },
			{ "a near conditional jump", ends(rel32(0, { 0x0F, 0x84 }, at(0x40))), 0, 6 },
			{ "a short jump that ends the bytes needed", ends({ 0x31, 0xC0, 0x31, 0xC9, 0xEB, 0x10 }), 0, 6 },
			{ "a return that ends the bytes needed", ends({ 0x48, 0x83, 0xC4, 0x28, 0xC3 }), 0, 5 },
			{ "a site after the function's start", ends(cat({ { 0x48, 0x83, 0xEC, 0x28 }, rel32(4, { 0x8B, 0x05 }, data) })), 4, 6 },
			{ "a branch from before the site to its first byte", ends({ 0x85, 0xC9, 0x74, 0x00, 0xB8, 0x01, 0x00, 0x00, 0x00 }), 4, 5 },
			// Bytes after a return or a jump lie on no path: a branch among them is not followed.
			{ "a branch back after a return", ends({ 0x48, 0x89, 0xC8, 0x48, 0x89, 0xD1, 0xC3, 0xEB, 0xF8 }), 0, 6 },
			{ "a branch back after a jump, whose target is followed", ends({ 0x48, 0x89, 0xC8, 0xEB, 0x02, 0xEB, 0xFA }), 0, 5 },
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.name);
			const auto  planned = Patch::plan_move({ { function, c.code }, function, at(c.site_offset) });
			const auto* plan = std::get_if<Patch::MovePlan>(&planned);
			ASSERT_NE(plan, nullptr) << std::get<Patch::Refused>(planned).text;
			EXPECT_EQ(plan->moved_length(), c.moved_length);
			for (const auto copy : { copy_above, copy_below }) {
				const auto  result = plan->copy_at(copy);
				const auto* moved = std::get_if<Patch::Moved>(&result);
				ASSERT_NE(moved, nullptr) << std::get<Patch::Refused>(result).text;
				EXPECT_EQ(moved->moved_length, c.moved_length);
				EXPECT_EQ(moved->copy.size(), plan->copy_size());
				EXPECT_EQ(test::copy_difference(std::span{ c.code }.subspan(c.site_offset), at(c.site_offset), *moved, copy), "");
			}
		}
	}

	struct RefusalCase
	{
		const char*   name;
		bytes_t       code;
		std::size_t   site_offset;
		std::uint64_t copy;
		MoveRefusal   reason;
		std::int64_t  offset;
		const char*   instruction;
	};

	TEST(Relocation, RefusalNamesTheInstructionAndWhy)
	{
		const std::vector<RefusalCase> cases{
			{ "bytes that are no instruction", ends({ 0x48, 0x89, 0xC8, 0x06, 0x90 }), 0, copy_above, MoveRefusal::undecodable, 3, "" },
			{ "an instruction past the code's end", { 0x48, 0x8B, 0x05, 0x00, 0x00 }, 0, copy_above, MoveRefusal::undecodable, 0, "" },
			{ "the code's end between instructions", { 0x48, 0x89, 0xC8 }, 0, copy_above, MoveRefusal::undecodable, 3, "" },
			{ "a call beyond the copy's reach", ends(rel32(0, { 0xE8 }, at(0x5000))), 0, copy_far, MoveRefusal::unreachable, 0, "call +0x5000" },
			{ "a rip-relative operand beyond the copy's reach", ends(cat({ { 0x57 }, rel32(1, { 0x48, 0x8B, 0x05 }, data) })), 0, copy_far, MoveRefusal::unreachable, 1,
				"mov rax, [rip+0x1FEFF8]" },
			{ "a widened short jump beyond the copy's reach", ends({ 0x48, 0x85, 0xC9, 0x74, 0x10 }), 0, copy_far, MoveRefusal::unreachable, 3, "jz +0x12" },
			{ "the jump back beyond the copy's reach", ends({ 0x48, 0x89, 0x5C, 0x24, 0x08 }), 0, copy_far, MoveRefusal::unreachable, 5, "" },
			{ "loop", ends({ 0x48, 0x89, 0xC8, 0xE2, 0x10 }), 0, copy_above, MoveRefusal::unmovable, 3, "loop +0x12" },
			{ "loope", ends({ 0x48, 0x89, 0xC8, 0xE1, 0x10 }), 0, copy_above, MoveRefusal::unmovable, 3, "loope +0x12" },
			{ "loopne", ends({ 0x48, 0x89, 0xC8, 0xE0, 0x10 }), 0, copy_above, MoveRefusal::unmovable, 3, "loopne +0x12" },
			{ "jrcxz", ends({ 0x48, 0x89, 0xC8, 0xE3, 0x10 }), 0, copy_above, MoveRefusal::unmovable, 3, "jrcxz +0x12" },
			{ "jecxz", ends({ 0x48, 0x89, 0xC8, 0x67, 0xE3, 0x10 }), 0, copy_above, MoveRefusal::unmovable, 3, "jecxz +0x13" },
			{ "xbegin", ends(rel32(0, { 0xC7, 0xF8 }, at(0x40))), 0, copy_above, MoveRefusal::unmovable, 0, "xbegin +0x40" },
			{ "a jump with an operand-size prefix", ends({ 0x66, 0xE9, 0x10, 0x00, 0x00, 0x00 }), 0, copy_above, MoveRefusal::unmovable, 0, "jmp +0x16" },
			{ "an eip-relative operand", ends(cat({ { 0x67, 0x8B, 0x05 }, le32(0x10) })), 0, copy_above, MoveRefusal::unmovable, 0, "mov eax, [eip+0x10]" },
			{ "a return inside the bytes needed", ends({ 0x31, 0xC0, 0xC3, 0xCC, 0xCC }), 0, copy_above, MoveRefusal::function_ends, 2, "ret" },
			{ "int3 padding", ends({ 0xCC, 0xCC, 0xCC, 0xCC, 0xCC }), 0, copy_above, MoveRefusal::function_ends, 0, "int3" },
			{ "int3 as the last byte needed", ends({ 0x48, 0x83, 0xC4, 0x28, 0xCC }), 0, copy_above, MoveRefusal::function_ends, 4, "int3" },
			{ "a short jump, then padding", ends({ 0xEB, 0x10, 0xCC, 0xCC, 0xCC }), 0, copy_above, MoveRefusal::function_ends, 0, "jmp +0x12" },
			{ "a branch among the moved bytes back into them", ends({ 0x48, 0x85, 0xC9, 0x72, 0xFF }), 0, copy_above, MoveRefusal::branch_into_moved, 3, "jb +0x1" },
			{ "a later branch back", ends({ 0x48, 0x89, 0xC8, 0x48, 0x89, 0xD1, 0x75, 0xF9 }), 0, copy_above, MoveRefusal::branch_into_moved, 6, "jnz -0x5" },
			{ "a branch back past a conditional jump's target", ends({ 0x48, 0x89, 0xC8, 0x48, 0x85, 0xC9, 0x74, 0x03, 0xC3, 0xCC, 0xCC, 0xEB, 0xF4 }), 0, copy_above,
				MoveRefusal::branch_into_moved, 0xB, "jmp -0xA" },
			{ "a call into the moved bytes", ends(cat({ { 0x48, 0x89, 0xC8, 0x48, 0x89, 0xD1 }, rel32(6, { 0xE8 }, at(2)) })), 0, copy_above, MoveRefusal::branch_into_moved, 6,
				"call -0x4" },
			{ "a branch back after a site that the function reaches by no path the decoder follows",
				ends({ 0xFF, 0xE0, 0x48, 0x89, 0xC8, 0x48, 0x89, 0xD1, 0x75, 0xF9 }), 2, copy_above, MoveRefusal::branch_into_moved, 6, "jnz -0x5" },
			{ "a branch from before the site past its first byte", ends({ 0x85, 0xC9, 0x74, 0x02, 0xB8, 0x01, 0x00, 0x00, 0x00 }), 4, copy_above, MoveRefusal::branch_into_moved, -2,
				"jz +0x4" },
			{ "an instruction across the site's first byte", ends({ 0x48, 0xB8, 0x48, 0x89, 0xC8, 0x48, 0x89, 0xD1, 0x90, 0x90 }), 2, copy_above, MoveRefusal::branch_into_moved, -2,
				"mov rax, 0x9090D18948C88948" },
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.name);
			const auto  result = move(c.code, c.site_offset, c.copy);
			const auto* refused = std::get_if<Patch::Refused>(&result);
			ASSERT_NE(refused, nullptr);
			EXPECT_EQ(refused->reason, c.reason) << refused->text;
			EXPECT_EQ(refused->offset, c.offset) << refused->text;
			EXPECT_EQ(refused->instruction, c.instruction);
			EXPECT_NE(refused->text.find(c.instruction), std::string::npos) << refused->text;
		}
	}

	TEST(Relocation, RefusalTextsSayWhy)
	{
		struct TextCase
		{
			bytes_t       code;
			std::uint64_t copy;
			const char*   text;
		};
		const std::vector<TextCase> cases{
			{ ends({ 0x48, 0x85, 0xC9, 0x72, 0xFF }), copy_above, "its instruction at +0x3, `jb +0x1`, leads back into the 5 bytes that would move" },
			{ ends({ 0x48, 0x89, 0xC8, 0x06, 0x90 }), copy_above, "its bytes at +0x3, 06 90 C3 CC CC CC CC CC CC CC CC, are no instruction" },
			{ { 0x48, 0x8B, 0x05, 0x00, 0x00 }, copy_above, "its instruction at +0x0 runs on past the end of the game's code" },
			{ { 0x48, 0x89, 0xC8 }, copy_above, "its code ends at +0x3, inside the 5 bytes that would move" },
			{ ends(rel32(0, { 0xE8 }, at(0x5000))), copy_far,
				"its instruction at +0x0, `call +0x5000`, leads to 0x140006000, beyond a 32-bit displacement's reach from its copy at 0x7FF600000000" },
			{ ends({ 0x48, 0x89, 0x5C, 0x24, 0x08 }), copy_far, "the copy at 0x7FF600000000 cannot reach the function's code at +0x5 with a 32-bit jump back" },
			{ ends({ 0x48, 0x89, 0xC8, 0xE2, 0x10 }), copy_above,
				"its instruction at +0x3, `loop +0x12`, cannot be moved: what it does depends on where it lies, and no form of it does the same elsewhere" },
			{ ends({ 0x31, 0xC0, 0xC3, 0xCC, 0xCC }), copy_above, "its instruction at +0x2, `ret`, ends the function inside the 5 bytes that would move" },
		};
		for (const auto& c : cases) {
			const auto result = move(c.code, 0, c.copy);
			ASSERT_TRUE(std::holds_alternative<Patch::Refused>(result)) << c.text;
			EXPECT_EQ(std::get<Patch::Refused>(result).text, c.text);
		}
	}

	// Two short conditional jumps, then the longest instruction there is: each jump grows
	// threefold, and the room counted for a copy holds it exactly.
	TEST(Relocation, LongestCopyFitsTheRoomCounted)
	{
		const bytes_t code = ends(cat({ { 0x72, 0x7F, 0x72, 0x7D, 0x2E, 0x3E, 0x26, 0x48, 0xC7, 0x84, 0x24 }, le32(0x100), le32(0x1234) }));
		const auto    result = move(code, 0, copy_above);
		const auto*   moved = std::get_if<Patch::Moved>(&result);
		ASSERT_NE(moved, nullptr) << std::get<Patch::Refused>(result).text;
		EXPECT_EQ(moved->moved_length, 19u);
		EXPECT_EQ(moved->copy.size(), Patch::max_copy_size());
		EXPECT_EQ(test::copy_difference(code, function, *moved, copy_above), "");
	}
}

namespace
{
	constexpr std::uint64_t real_base = 0x180000000;
	constexpr std::uint64_t real_copy = real_base - 0x10000000;  // a trampoline below the DLL

	// The functions of real compilers' code, from their first byte and from their second
	// instruction on (as a mid_function site): each is moved into a copy that does the same,
	// and a function is refused at its start only for ending inside the jump's bytes.
	TEST(Relocation, RealFunctionsMoveWhole)
	{
		for (const char* dll : { "ntdll.dll", "kernelbase.dll" }) {
			SCOPED_TRACE(dll);
			const auto real = test::read_real_image(test::wine_dll_folder() / dll);
			if (!real) {
				GTEST_SKIP() << "Wine's " << dll << " is not in " << test::wine_dll_folder().string();
			}
			ASSERT_FALSE(real->functions.empty());
			std::size_t moved = 0;
			for (const auto& each : real->functions) {
				const Patch::CodeWindow section{ real_base + each.section, real->section_of(each) };
				const auto              function = real_base + each.start;
				const auto              code = section.from(function);
				const auto              at_start = Patch::plan_move({ section, function, function });
				if (const auto* refused = std::get_if<Patch::Refused>(&at_start)) {
					ASSERT_EQ(refused->reason, MoveRefusal::function_ends) << "at +" << std::hex << each.start << ": " << refused->text;
					continue;
				}
				++moved;
				const auto& plan = std::get<Patch::MovePlan>(at_start);
				const auto  copy = std::get<Patch::Moved>(plan.copy_at(real_copy));
				ASSERT_EQ(test::copy_difference(code, function, copy, real_copy), "") << "at +" << std::hex << each.start;
				const auto second = copy.instructions.size() > 1 ? copy.instructions[1].game_offset : copy.moved_length;
				const auto inside = Patch::plan_move({ section, function, function + second });
				if (const auto* mid = std::get_if<Patch::MovePlan>(&inside)) {
					const auto mid_copy = std::get<Patch::Moved>(mid->copy_at(real_copy));
					ASSERT_EQ(test::copy_difference(code.subspan(second), function + second, mid_copy, real_copy), "") << "at +" << std::hex << each.start + second;
				}
			}
			EXPECT_GT(moved, 0u);
		}
	}
}
