/*
 * Redirects a 5-byte call or jump in the game's code to a plug-in function by way of a trampoline
 * stub; one class serves both, told apart by the opcode. Reading classifies the site, planning
 * yields the stub's address, and the bytes to expect are worked out from that address, so the stub
 * must be known first. The trampoline's own writer then makes the change.
 */
#include "Branch5Kind.h"

#include <windows.h>

#include "BranchKind.h"
#include "Encoding.h"

namespace Patch
{
	namespace
	{
		class Branch5 final : public BranchKind
		{
		public:
			using BranchKind::BranchKind;

			void read(Inspected& a_site, const Game& a_game, const SFSE::Trampoline& a_trampoline, support::SourceLocation a_where) const override
			{
				read_in_game(a_site, a_game, a_game.code, branch5_length, a_where);
				a_site.found = classify_branch5(a_site.site, a_site.bytes, code(), a_game.code, a_trampoline.branch5_stub_for(a_site.function));
			}

			std::uint64_t stub(const Inspected& a_site, StubPlan& a_plan) const override
			{
				return a_plan.take(SFSE::Trampoline::branch5_stub_size, StubPlan::Shared{ &SFSE::Trampoline::branch5_stub_for, a_site.function });
			}

			std::vector<std::uint8_t> written(const Inspected& a_site) const override
			{
				// The displacement counts from the end of the instruction: a call at 0x1000 to a
				// stub at 0x2000 is E8 FB 0F 00 00.
				return relative({ code() }, a_site.site, a_site.stub);
			}

			// The trampoline's writer leaves a site that cannot be made writable as it was,
			// with an error record of its own, which the read-back sees.
			std::uint32_t write(const Inspected& a_site, SFSE::Trampoline& a_trampoline) const override
			{
				a_trampoline.write_5branch(a_site.site, a_site.function, code());
				return ERROR_SUCCESS;
			}
		};
	}

	const KindMechanism& call5_kind()
	{
		static const Branch5 kind{ "5-byte call", call_opcode, "calls" };
		return kind;
	}

	const KindMechanism& jump5_kind()
	{
		static const Branch5 kind{ "5-byte jump", jump_opcode, "jumps to" };
		return kind;
	}
}
