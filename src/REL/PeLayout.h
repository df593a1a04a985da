#pragma once

#include <cstddef>
#include <cstdint>

// The layout of a PE image's headers, as far as the module descriptor reads them in memory,
// versionlib reads them in a file and the tests' fixtures write them: offsets in bytes,
// each from the start of the structure it names. Platform-neutral.
namespace REL::pe
{
	inline constexpr std::uint16_t dos_magic = 0x5A4D;              // "MZ"
	inline constexpr std::size_t   new_header_offset_field = 0x3C;  // where the NT headers start
	inline constexpr std::uint32_t nt_signature = 0x00004550;       // "PE\0\0", before the file header
	inline constexpr std::size_t   signature_size = 4;

	namespace file_header
	{
		inline constexpr std::size_t size = 20;
		inline constexpr std::size_t machine = 0;
		inline constexpr std::size_t section_count = 2;
		inline constexpr std::size_t optional_header_size = 16;
		inline constexpr std::size_t characteristics = 18;

		inline constexpr std::uint16_t amd64_machine = 0x8664;
		inline constexpr std::uint16_t dll_characteristic = 0x2000;
	}

	namespace optional_header
	{
		inline constexpr std::size_t   magic = 0;
		inline constexpr std::uint16_t pe32_magic = 0x10B;
		inline constexpr std::uint16_t pe32_plus_magic = 0x20B;
		inline constexpr std::size_t   size_of_image = 56;
		inline constexpr std::size_t   size_of_headers = 60;

		// The data directories' count and the first of them, in PE32+ and in PE32.
		inline constexpr std::size_t directory_count_pe32_plus = 108;
		inline constexpr std::size_t directories_pe32_plus = 112;
		inline constexpr std::size_t directory_count_pe32 = 92;
		inline constexpr std::size_t directories_pe32 = 96;
	}

	// A data directory: the RVA, then the size of what it points to.
	namespace data_directory
	{
		inline constexpr std::size_t size = 8;
		inline constexpr std::size_t rva = 0;
		inline constexpr std::size_t extent = 4;

		inline constexpr std::size_t export_index = 0;
		inline constexpr std::size_t import_index = 1;
		inline constexpr std::size_t resource_index = 2;
		inline constexpr std::size_t exception_index = 3;
	}

	// One DLL's imports: the RVAs of its name, of the names it imports (the lookup table, 0
	// in images that have none) and of the entries the loader fills (the address table).
	// The list ends with a descriptor of zeros.
	namespace import_descriptor
	{
		inline constexpr std::size_t size = 20;
		inline constexpr std::size_t lookup_table = 0;
		inline constexpr std::size_t name = 12;
		inline constexpr std::size_t address_table = 16;
	}

	// An entry of a PE32+ lookup table: an ordinal when the top bit is set, else the RVA of
	// a 2-byte hint followed by the function's name. A zero entry ends the table.
	namespace import_thunk
	{
		inline constexpr std::size_t   size = 8;
		inline constexpr std::uint64_t ordinal_flag = 0x8000000000000000;
		inline constexpr std::size_t   name_after_hint = 2;
	}

	namespace section_header
	{
		inline constexpr std::size_t size = 40;
		inline constexpr std::size_t name = 0;
		inline constexpr std::size_t name_size = 8;
		inline constexpr std::size_t virtual_size = 8;
		inline constexpr std::size_t virtual_address = 12;
		inline constexpr std::size_t raw_size = 16;
		inline constexpr std::size_t raw_at = 20;
		inline constexpr std::size_t characteristics = 36;

		inline constexpr std::uint32_t execute_characteristic = 0x20000000;
		inline constexpr std::uint32_t write_characteristic = 0x80000000;
	}
}

// The layout and its structures by short names, for the readers and writers of many of
// their fields: a source file takes them in with `using namespace REL::pe_names;`.
namespace REL::pe_names
{
	namespace pe = REL::pe;
	namespace file_header = pe::file_header;
	namespace optional_header = pe::optional_header;
	namespace data_directory = pe::data_directory;
	namespace section_header = pe::section_header;
}
