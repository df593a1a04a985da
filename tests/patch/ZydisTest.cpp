#include <gtest/gtest.h>

#include <Zydis/Zydis.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace
{
	// The decoder and the formatter as the patching layer links them: one instruction with a
	// RIP-relative operand, decoded at the address where it lies and written out with the
	// absolute address it reaches.
	TEST(Zydis, DecodesAndFormatsAnInstructionAtItsAddress)
	{
		constexpr std::array<std::uint8_t, 7> load_rip_relative{ 0x48, 0x8B, 0x05, 0x10, 0x00, 0x00, 0x00 };  // mov rax, [rip+0x10]
		constexpr ZyanU64                     address = 0x140001000;

		ZydisDecoder decoder;
		ASSERT_TRUE(ZYAN_SUCCESS(ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64)));
		ZydisDecodedInstruction                                  instruction;
		std::array<ZydisDecodedOperand, ZYDIS_MAX_OPERAND_COUNT> operands;
		ASSERT_TRUE(ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, load_rip_relative.data(), load_rip_relative.size(), &instruction, operands.data())));
		EXPECT_EQ(instruction.length, load_rip_relative.size());
		EXPECT_EQ(instruction.mnemonic, ZYDIS_MNEMONIC_MOV);

		ZydisFormatter formatter;
		ASSERT_TRUE(ZYAN_SUCCESS(ZydisFormatterInit(&formatter, ZYDIS_FORMATTER_STYLE_INTEL)));
		std::array<char, 96> text{};
		ASSERT_TRUE(ZYAN_SUCCESS(ZydisFormatterFormatInstruction(&formatter, &instruction, operands.data(), instruction.operand_count_visible,
			text.data(), text.size(), address, nullptr)));
		EXPECT_EQ(std::string_view(text.data()), "mov rax, [0x0000000140001017]");
	}
}
