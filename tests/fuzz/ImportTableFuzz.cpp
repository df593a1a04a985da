// Arbitrary bytes as a loaded image whose import table the patching layer reads to find
// an import entry: the headers, the import descriptors, each DLL's lookup table and the
// names it points at, all at RVAs that the bytes choose. Every input must end in an entry
// that lies whole inside the image, or in none; anything else (a crash, a sanitizer report,
// an input that takes more than a moment) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "Patch/ImportTable.h"

namespace
{
	constexpr std::size_t entry_size = sizeof(std::uint64_t);

	// The import the stand-in game's script calls, as a plug-in names it, in two spellings:
	// the DLL's name is compared in any case.
	struct Import
	{
		std::string_view dll;
		std::string_view function;
	};

	constexpr Import imports[] = {
		{ "KERNEL32.dll", "MulDiv" },
		{ "kernel32.DLL", "Sleep" },
	};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* a_data, std::size_t a_size)
{
	const std::span image{ a_data, a_size };
	for (const auto& import : imports) {
		const auto entry = Patch::find_import_entry(image, import.dll, import.function);
		if (entry && (*entry > a_size || a_size - *entry < entry_size)) {
			std::abort();
		}
	}
	return 0;
}
