#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SFSE/PluginVersionRecord.h"

namespace test
{
	// A minimal plug-in DLL: headers and one .rdata section holding an export table whose
	// names all lead to one record, and if asked the resource NOTICES, as mq_add_plugin
	// gives it: RCDATA, named NOTICES, one language.
	struct DllOptions
	{
		std::uint16_t                machine{ 0x8664 };
		std::uint16_t                characteristics{ 0x2022 };  // DLL, executable, large addresses
		std::vector<std::string>     exports{ "SFSEPlugin_Version" };
		std::optional<std::uint32_t> export_table_rva{};  // where the headers say the table is; its own place by default
		SFSE::PluginVersionRecord    record{};
		std::uint32_t                record_tail_outside_raw_data{ 0 };  // bytes of the record past the section's raw data
		std::optional<std::string>   notices{};
	};

	// The bytes and the file positions of what a test may damage.
	struct Dll
	{
		std::vector<std::byte> bytes;
		std::size_t            record_at{ 0 };
		std::size_t            section_count_at{ 0 };
		std::size_t            export_size_at{ 0 };          // of the export directory's data directory entry
		std::size_t            next_section_header_at{ 0 };  // where a second section's header would go
		std::size_t            export_directory_at{ 0 };
		std::size_t            notices_entry_at{ 0 };  // the resource's data entry: its RVA, then its size
	};

	[[nodiscard]] Dll build_dll(const DllOptions& a_options);

	// A record as this project's plug-in exports it.
	[[nodiscard]] SFSE::PluginVersionRecord format_2_record();
}
