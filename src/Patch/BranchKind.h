#pragma once

#include <cstdint>
#include <string_view>

#include "KindMechanism.h"

namespace Patch
{
	// What the kinds that change a call or jump of the game's share: the instruction's byte
	// that tells a call from a jump, another module's branch named by what it does, and a
	// site found made written again alike, through the same stub or pointer.
	class BranchKind : public KindMechanism
	{
	public:
		constexpr BranchKind(std::string_view a_name, std::uint8_t a_code, std::string_view a_verb) noexcept :
			KindMechanism(a_name), _code(a_code), _verb(a_verb)
		{}

		[[nodiscard]] std::string left_alone(const Inspected& a_site) const override;
		void                      write_again(const Inspected& a_site, SFSE::Trampoline& a_trampoline) const override;

	protected:
		// The opcode of a 5-byte branch, the ModR/M byte of a 6-byte one.
		[[nodiscard]] std::uint8_t code() const noexcept { return _code; }

	private:
		std::uint8_t     _code;
		std::string_view _verb;  // "calls", "jumps to"
	};
}
