// Decoding one instruction of the game's code with Zydis, and its disassembly for the
// texts of refusals.
#include "Patch/Instruction.h"

#include <Zydis/Zydis.h>

#include <array>

namespace Patch
{
	namespace
	{
		constexpr std::uint8_t call_rel32 = 0xE8;
		constexpr std::uint8_t jump_rel32 = 0xE9;
		constexpr std::uint8_t jump_rel8 = 0xEB;
		constexpr std::uint8_t jcc_rel8_first = 0x70;   // 7x: Jcc rel8 in the one-byte map
		constexpr std::uint8_t jcc_rel32_first = 0x80;  // 0F 8x: Jcc rel32
		constexpr std::uint8_t opcode_row = 0xF0;
		constexpr std::uint8_t condition_bits = 0x0F;

		using Operands = std::array<ZydisDecodedOperand, ZYDIS_MAX_OPERAND_COUNT>;

		const ZydisDecoder& decoder() noexcept
		{
			static const ZydisDecoder instance = [] {
				ZydisDecoder made{};
				ZydisDecoderInit(&made, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
				return made;
			}();
			return instance;
		}

		Flow flow_of(ZydisMnemonic a_mnemonic) noexcept
		{
			switch (a_mnemonic) {
			case ZYDIS_MNEMONIC_INT3:
				return Flow::breakpoint;
			case ZYDIS_MNEMONIC_RET:
			case ZYDIS_MNEMONIC_IRET:
			case ZYDIS_MNEMONIC_IRETD:
			case ZYDIS_MNEMONIC_IRETQ:
			case ZYDIS_MNEMONIC_SYSRET:
			case ZYDIS_MNEMONIC_SYSEXIT:
			case ZYDIS_MNEMONIC_JMP:
			case ZYDIS_MNEMONIC_UD0:
			case ZYDIS_MNEMONIC_UD1:
			case ZYDIS_MNEMONIC_UD2:
				return Flow::stops;
			default:
				return Flow::goes_on;
			}
		}

		void place_conditional(std::uint8_t a_opcode, Instruction& a_instruction) noexcept
		{
			a_instruction.placement = Placement::conditional_jump;
			a_instruction.condition = static_cast<std::uint8_t>(a_opcode & condition_bits);
		}

		// A relative branch has a form that reaches 32 bits from anywhere only as a call, a
		// jump or a conditional jump without an operand-size prefix, which some processors
		// honour with a 16-bit target.
		void place_branch(const ZydisDecodedInstruction& a_decoded, Instruction& a_instruction) noexcept
		{
			a_instruction.placement = Placement::unmovable;
			if (a_decoded.encoding != ZYDIS_INSTRUCTION_ENCODING_LEGACY || (a_decoded.attributes & ZYDIS_ATTRIB_HAS_OPERANDSIZE) != 0) {
				return;
			}
			const auto opcode = a_decoded.opcode;
			if (a_decoded.opcode_map == ZYDIS_OPCODE_MAP_DEFAULT) {
				if (opcode == call_rel32) {
					a_instruction.placement = Placement::call;
				} else if (opcode == jump_rel32 || opcode == jump_rel8) {
					a_instruction.placement = Placement::jump;
				} else if ((opcode & opcode_row) == jcc_rel8_first) {
					place_conditional(opcode, a_instruction);
				}
			} else if (a_decoded.opcode_map == ZYDIS_OPCODE_MAP_0F && (opcode & opcode_row) == jcc_rel32_first) {
				place_conditional(opcode, a_instruction);
			}
		}

		// What a relative operand makes of the instruction: a branch to a target, or a memory
		// operand at rip + disp32; anything else relative (eip-relative addressing) cannot be
		// rewritten.
		void place_relative(const ZydisDecodedInstruction& a_decoded, const Operands& a_operands, std::uint64_t a_address, Instruction& a_instruction) noexcept
		{
			const auto end = a_address + a_decoded.length;
			a_instruction.placement = Placement::unmovable;
			for (std::size_t i = 0; i < a_decoded.operand_count; ++i) {
				const auto& operand = a_operands[i];
				if (operand.type == ZYDIS_OPERAND_TYPE_IMMEDIATE && operand.imm.is_relative) {
					a_instruction.branch_target = end + static_cast<std::uint64_t>(operand.imm.value.s);
					place_branch(a_decoded, a_instruction);
					return;
				}
				if (operand.type == ZYDIS_OPERAND_TYPE_MEMORY && operand.mem.base == ZYDIS_REGISTER_RIP) {
					a_instruction.operand_address = end + static_cast<std::uint64_t>(operand.mem.disp.value);
					a_instruction.displacement_offset = a_decoded.raw.disp.offset;
					a_instruction.placement = Placement::rip_relative;
					return;
				}
			}
		}
	}

	Decoded decode(std::span<const std::uint8_t> a_bytes, std::uint64_t a_address) noexcept
	{
		ZydisDecoderContext     context;
		ZydisDecodedInstruction decoded;
		const auto              status = ZydisDecoderDecodeInstruction(&decoder(), &context, a_bytes.data(), a_bytes.size(), &decoded);
		if (!ZYAN_SUCCESS(status)) {
			return { std::nullopt, status == ZYDIS_STATUS_NO_MORE_DATA ? DecodeFailure::out_of_bytes : DecodeFailure::invalid };
		}
		Instruction instruction;
		instruction.length = decoded.length;
		instruction.flow = flow_of(decoded.mnemonic);
		if ((decoded.attributes & ZYDIS_ATTRIB_IS_RELATIVE) != 0) {
			Operands operands;
			if (!ZYAN_SUCCESS(ZydisDecoderDecodeOperands(&decoder(), &context, &decoded, operands.data(), decoded.operand_count))) {
				return { std::nullopt, DecodeFailure::invalid };
			}
			place_relative(decoded, operands, a_address, instruction);
		}
		return { instruction, DecodeFailure::invalid };
	}

	std::string disassembly(std::span<const std::uint8_t> a_bytes)
	{
		ZydisDecodedInstruction decoded;
		Operands                operands;
		if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder(), a_bytes.data(), a_bytes.size(), &decoded, operands.data()))) {
			return {};
		}
		ZydisFormatter formatter;
		ZydisFormatterInit(&formatter, ZYDIS_FORMATTER_STYLE_INTEL);
		ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_ADDR_PADDING_RELATIVE, ZYDIS_PADDING_DISABLED);
		std::array<char, 256> text{};
		if (!ZYAN_SUCCESS(ZydisFormatterFormatInstruction(&formatter, &decoded, operands.data(), decoded.operand_count_visible, text.data(), text.size(),
				ZYDIS_RUNTIME_ADDRESS_NONE, nullptr))) {
			return {};
		}
		return text.data();
	}
}
