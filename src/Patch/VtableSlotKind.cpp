/*
 * Reads and classifies a vtable slot of the game's image, and words the reports about it, on top
 * of what PointerKind shares.
 */
#include "VtableSlotKind.h"

#include <fmt/format.h>

#include "PointerKind.h"
#include "Refusal.h"
#include "support/ReadableMemory.h"

namespace Patch
{
	namespace
	{
		class VtableSlot final : public PointerKind
		{
		public:
			using PointerKind::PointerKind;

			void read(Inspected& a_site, const Game& a_game, const SFSE::Trampoline&, support::SourceLocation a_where) const override
			{
				read_in_game(a_site, a_game, a_game.image, pointer_length, a_where);
				// Must follow the read, which supplies the bytes. Only the code section counts as
				// the game's target, and the emptiness test keeps pointer_value from running on a
				// failed read.
				a_site.found = classify_pointer(a_site.site, a_site.bytes, a_game.image, { &a_game.code, 1 }, a_site.function,
					!a_site.bytes.empty() && support::executable(pointer_value(a_site.bytes)));
			}

			std::string unexpected(const Inspected& a_site) const override
			{
				return fmt::format("Unexpected pointer in the vtable slot at offset {}: {}{}", a_site.offset(), bytes_text(a_site.bytes, a_site.length), incompatible);
			}

			std::string left_alone(const Inspected& a_site) const override
			{
				return already(a_site, "vtable slot at offset " + a_site.offset(), "leads to");
			}
		};
	}

	const KindMechanism& vtable_slot_kind()
	{
		// Built once, on the first call, so the returned reference stays valid between calls.
		static const VtableSlot kind{ "vtable slot" };
		return kind;
	}
}
