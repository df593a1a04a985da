#include "Branch6Kind.h"

#include <windows.h>

#include "BranchKind.h"
#include "Encoding.h"
#include "SiteRead.h"

namespace Patch
{
	namespace
	{
		class Branch6 final : public BranchKind
		{
		public:
			using BranchKind::BranchKind;

			void read(Inspected& a_site, const Game& a_game, const SFSE::Trampoline& a_trampoline, support::SourceLocation a_where) const override
			{
				read_in_game(a_site, a_game, a_game.code, branch6_length, a_where);
				const auto slot = indirect_slot(a_site.site, a_site.bytes, code());
				a_site.found = classify_branch6(a_site.site, a_site.bytes, code(), a_game.code, a_game.image, a_trampoline.branch6_slot_for(a_site.function),
					slot ? pointer_at(*slot) : std::nullopt);
			}

			std::uint64_t stub(const Inspected& a_site, StubPlan& a_plan) const override
			{
				return a_plan.take(SFSE::Trampoline::branch6_slot_size, StubPlan::Shared{ &SFSE::Trampoline::branch6_slot_for, a_site.function });
			}

			std::vector<std::uint8_t> written(const Inspected& a_site) const override
			{
				return relative({ indirect_opcode, code() }, a_site.site, a_site.stub);
			}

			// The trampoline's writer leaves a site that cannot be made writable as it was,
			// with an error record of its own, which the read-back sees.
			std::uint32_t write(const Inspected& a_site, SFSE::Trampoline& a_trampoline) const override
			{
				a_trampoline.write_6branch(a_site.site, a_site.function, code());
				return ERROR_SUCCESS;
			}

			// Through the slot of an indirect branch; another module may have put a 5-byte
			// branch in its place.
			std::uint64_t leads_to(std::uint64_t a_site) const override
			{
				if (const auto slot = indirect_slot(a_site, read_bytes(a_site, branch6_length), code())) {
					return pointer_at(*slot).value_or(0);
				}
				return KindMechanism::leads_to(a_site);
			}
		};
	}

	const KindMechanism& call6_kind()
	{
		static const Branch6 kind{ "6-byte indirect call", indirect_call_modrm, "calls" };
		return kind;
	}

	const KindMechanism& jump6_kind()
	{
		static const Branch6 kind{ "6-byte indirect jump", indirect_jump_modrm, "jumps to" };
		return kind;
	}
}
