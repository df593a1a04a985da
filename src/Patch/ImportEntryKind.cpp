#include "ImportEntryKind.h"

#include <windows.h>

#include <fmt/format.h>

#include <array>
#include <span>
#include <string>

#include "ImportTable.h"
#include "PointerKind.h"
#include "Refusal.h"
#include "SiteRead.h"
#include "support/ReadableMemory.h"

namespace Patch
{
	namespace
	{
		// The DLL that an import names, and the function as the loader resolves it, which for
		// a forwarded export lies in another DLL.
		Found classify_import(const Inspected& a_site, const REL::Module& a_holder)
		{
			const auto*                       dll = loaded_module(a_site.change->import.dll);
			std::array<REL::ModuleSegment, 2> game_targets{};
			if (dll) {
				const auto function = std::string{ a_site.change->import.function };
				const auto resolved = reinterpret_cast<std::uint64_t>(::GetProcAddress(reinterpret_cast<HMODULE>(dll->base()), function.c_str()));
				game_targets = { image_of(*dll), REL::ModuleSegment{ 0, resolved, resolved == 0 ? 0U : 1U } };
			}
			return classify_pointer(a_site.site, a_site.bytes, image_of(a_holder), game_targets, a_site.function,
				!a_site.bytes.empty() && support::executable(pointer_value(a_site.bytes)), import_entry_alignment);
		}

		class ImportEntry final : public PointerKind
		{
		public:
			using PointerKind::PointerKind;

			bool has_place() const noexcept override { return false; }

			void read(Inspected& a_site, const Game& a_game, const SFSE::Trampoline&, support::SourceLocation a_where) const override
			{
				const auto& import = a_site.change->import;
				const auto* holder = import.module.empty() ? &a_game.module : loaded_module(import.module);
				if (!holder) {
					refuse(a_where, "No module {} is loaded, whose import of {}!{} was to be changed", import.module, import.dll, import.function);
				}
				const auto image = image_of(*holder);
				a_site.module_base = holder->base();
				a_site.module = module_at(holder->base());
				if (!support::readable(image.address, image.size)) {
					refuse(a_where, "The image of {} cannot be read, whose import of {}!{} was to be changed", a_site.module, import.dll, import.function);
				}
				const std::span<const std::uint8_t> bytes{ reinterpret_cast<const std::uint8_t*>(image.address), image.size };
				const auto                          entry = find_import_entry(bytes, import.dll, import.function);
				if (!entry && import.module.empty()) {
					refuse(a_where, "{} imports no {}!{}{}", a_site.module, import.dll, import.function, incompatible);
				}
				if (!entry) {
					refuse(a_where,
						"{0} imports no {1}!{2}\nThe change names {0}, not the game, so this is the plug-in's own mistake: check that {0} is the module meant and that it "
						"imports {2} from {1} by that name, in that case",
						a_site.module, import.dll, import.function);
				}
				a_site.site = holder->base() + *entry;
				a_site.length = pointer_length;
				a_site.what = fmt::format("{}!{}", import.dll, import.function);
				a_site.bytes = read_bytes(a_site.site, pointer_length);
				a_site.found = classify_import(a_site, *holder);
			}

			std::string unexpected(const Inspected& a_site) const override
			{
				return fmt::format("Unexpected import entry for {} in {} at offset {}: {}{}", a_site.what, a_site.module, a_site.offset(), bytes_text(a_site.bytes, a_site.length),
					incompatible);
			}

			std::string left_alone(const Inspected& a_site) const override
			{
				return already(a_site, fmt::format("import entry for {} in {}", a_site.what, a_site.module), "leads to");
			}
		};
	}

	const KindMechanism& import_entry_kind()
	{
		static const ImportEntry kind{ "import entry" };
		return kind;
	}
}
