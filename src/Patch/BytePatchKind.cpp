/*
 * Replaces a run of the game's code bytes in place, with no plug-in function involved. Reading
 * compares the site with both the expected pattern and the replacement. Writing and the success
 * text both use a_site.written, so it must be filled before either runs.
 */
#include "BytePatchKind.h"

#include <fmt/format.h>

#include <algorithm>

#include "MemoryWrite.h"
#include "Refusal.h"
#include "SiteRead.h"

namespace Patch
{
	namespace
	{
		class BytePatch final : public KindMechanism
		{
		public:
			using KindMechanism::KindMechanism;

			bool takes_function() const noexcept override { return false; }

			// The site is read on past a shorter patch, so that another module's 5-byte
			// detour there is seen whole.
			void read(Inspected& a_site, const Game& a_game, const SFSE::Trampoline&, support::SourceLocation a_where) const override
			{
				const auto& change = *a_site.change;
				read_in_game(a_site, a_game, a_game.code, change.expected.size(), a_where);
				// The window is the longer of the patch and a 5-byte branch: a 2-byte patch reads
				// 5 bytes, an 8-byte one reads 8. If the wider read comes back empty, the bytes
				// read above stay in place.
				if (auto window = read_bytes_in(a_game.code, a_site.site, std::max(a_site.length, branch5_length)); !window.empty()) {
					a_site.bytes = std::move(window);
				}
				a_site.found = classify_bytes(a_site.site, a_site.bytes, change.expected, change.written.view(), a_game.code);
			}

			std::string unexpected(const Inspected& a_site) const override
			{
				// The bytes held may run past the patch, so the patch's length is passed along
				// with them.
				return fmt::format("Unexpected code at the patch site, offset {}: {}, where {} was expected{}", a_site.offset(), bytes_text(a_site.bytes, a_site.length),
					a_site.change->expected.text(), incompatible);
			}

			std::string left_alone(const Inspected& a_site) const override
			{
				return already(a_site, "patch site at offset " + a_site.offset(), "leads to");
			}

			std::vector<std::uint8_t> written(const Inspected& a_site) const override
			{
				const auto bytes = a_site.change->written.view();
				return { bytes.begin(), bytes.end() };
			}

			std::uint32_t write(const Inspected& a_site, SFSE::Trampoline&) const override
			{
				return write_code(a_site.site, a_site.written);
			}

			std::string made(const Inspected& a_site) const override
			{
				// Quotes the bytes meant for the site; it does not read the site again.
				return fmt::format("The byte patch at {} now holds {}", a_site.where(), bytes_text(a_site.written, a_site.written.size()));
			}
		};
	}

	const KindMechanism& byte_patch_kind()
	{
		static const BytePatch kind{ "byte patch" };
		return kind;
	}
}
