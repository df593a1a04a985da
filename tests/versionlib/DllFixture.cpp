/*
 * Lays out a small PE32+ DLL in memory and reports where in the file its notable fields landed.
 * build_dll first has section_content write the export data and the record, then lets put_notices
 * append a resource tree if notices are given. Only then does it write the headers, because they
 * need the section's final size and the address of the tree. RVAs count from section_rva and file
 * positions from headers_size, so the two differ by a constant within the one section.
 * format_2_record supplies a filled-in record that can be passed in through the options.
 */
#include "DllFixture.h"

#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "ByteWriter.h"
#include "REL/PeLayout.h"

namespace test
{
	namespace
	{
		using namespace REL::pe_names;

		constexpr std::uint32_t    new_header_at = 0x40;
		constexpr std::uint32_t    headers_size = 0x400;
		constexpr std::uint32_t    section_rva = 0x1000;
		constexpr std::uint32_t    page = 0x1000;
		constexpr std::uint32_t    file_alignment = 0x200;
		constexpr std::uint32_t    directory_count = 16;
		constexpr std::uint32_t    optional_size = optional_header::directories_pe32_plus + directory_count * data_directory::size;
		constexpr std::uint32_t    section_characteristics = 0x40000040;  // initialised data, readable
		constexpr std::uint32_t    export_directory_size = 40;
		constexpr std::size_t      overlay_size = 0x200;  // bytes after the section that the loader never maps
		constexpr std::string_view dll_name = "fixture.dll";

		// The resource tree: a directory for each level (type, name, language), each of one
		// entry, then the data entry and the name.
		constexpr std::uint32_t       rt_rcdata = 10;
		constexpr std::uint32_t       english = 1033;
		constexpr std::uint32_t       subdirectory_bit = 0x80000000;
		constexpr std::uint32_t       named_entry_bit = 0x80000000;
		constexpr std::u16string_view notices_name = u"NOTICES";

		using Writer = test::ByteWriter;

		// Gives the RVA that the next appended byte will have, so any alignment must be done
		// before the call.
		std::uint32_t rva_of(const Writer& a_section) { return section_rva + static_cast<std::uint32_t>(a_section.bytes.size()); }

		// The export directory, its three tables, its texts, then the record.
		Writer section_content(const DllOptions& a_options, std::uint32_t& a_record_rva)
		{
			// The tables have fixed widths, so every address is known before a byte is written.
			// With one name, the functions are at 0x1028, the names at 0x102C, the ordinals at
			// 0x1030 and the texts at 0x1032.
			const auto names = static_cast<std::uint32_t>(a_options.exports.size());
			const auto functions_at = section_rva + export_directory_size;
			const auto names_at = functions_at + 4;
			const auto ordinals_at = names_at + 4 * names;
			const auto texts_at = ordinals_at + 2 * names;

			// The name table comes before the texts it points to, so the texts are built apart
			// first. After "fixture.dll" and its terminator, 12 bytes, the first exported name is
			// at 0x103E.
			std::vector<std::uint32_t> name_rvas;
			Writer                     texts;
			texts.text(dll_name);
			for (const auto& name : a_options.exports) {
				name_rvas.push_back(texts_at + static_cast<std::uint32_t>(texts.bytes.size()));
				texts.text(name);
			}

			Writer out;
			out.put(0, 12);        // characteristics, time stamp, versions
			out.put(texts_at, 4);  // the DLL's name
			out.put(1, 4);         // ordinal base
			out.put(1, 4);         // functions
			out.put(names, 4);
			out.put(functions_at, 4);
			out.put(names_at, 4);
			out.put(ordinals_at, 4);
			// The one function's address is not known until the texts are written and aligned, so
			// a zero holds its place and put_at fills it in below.
			const auto record_slot = out.bytes.size();
			out.put(0, 4);
			for (const auto rva : name_rvas) {
				out.put(rva, 4);
			}
			// One 16-bit ordinal for each name, all 0: each indexes the single function, which is
			// how every name leads to the same record. An empty list of exports writes nothing
			// here.
			out.put(0, 2 * names);
			out.bytes.insert(out.bytes.end(), texts.bytes.begin(), texts.bytes.end());
			out.align(16);
			// Taken after the alignment, so it is the record's own first byte. With the default
			// export the texts end at 0x1051 and the record starts at 0x1060.
			a_record_rva = rva_of(out);
			out.put_at(record_slot, a_record_rva, 4);
			const auto record = std::as_bytes(std::span{ &a_options.record, 1 });
			out.bytes.insert(out.bytes.end(), record.begin(), record.end());
			return out;
		}

		// One directory of the resource tree with one entry, named by ID or by the position
		// of a name.
		void resource_directory(Writer& a_out, bool a_named, std::uint32_t a_name, std::uint32_t a_target)
		{
			a_out.put(0, 12);  // characteristics, time stamp, versions
			// The format counts named entries and ID entries separately, the named ones first, and
			// the high bit of the name field tells a reader which kind the entry is.
			a_out.put(a_named ? 1 : 0, 2);
			a_out.put(a_named ? 0 : 1, 2);
			a_out.put(a_named ? (a_name | named_entry_bit) : a_name, 4);
			a_out.put(a_target, 4);
		}

		// The tree at the section's end, its positions relative to its root; returns the
		// position of the data entry in the section.
		std::size_t put_notices(Writer& a_section, std::string_view a_text, std::uint32_t& a_tree_rva)
		{
			a_section.align(16);
			a_tree_rva = rva_of(a_section);
			// 16 bytes of directory and 8 of its one entry. The directories are thus at 0, 24 and
			// 48, the data entry at 72, the name at 88 and the text at 104.
			constexpr std::uint32_t directory_size = 24;
			constexpr std::uint32_t data_entry_at = 3 * directory_size;
			constexpr std::uint32_t name_at = data_entry_at + 16;
			Writer                  tree;
			resource_directory(tree, false, rt_rcdata, subdirectory_bit | directory_size);
			resource_directory(tree, true, name_at, subdirectory_bit | 2 * directory_size);
			// The subdirectory bit is left clear here, which makes the target a data entry and
			// ends the descent.
			resource_directory(tree, false, english, data_entry_at);
			// Unlike the other positions in the tree, a data entry holds an RVA of the image, so
			// the tree's own RVA is added. The 2 skips the name's length field.
			const auto data_rva = a_tree_rva + name_at + 2 + 2 * static_cast<std::uint32_t>(notices_name.size());
			tree.put(data_rva, 4);
			tree.put(a_text.size(), 4);
			tree.put(0, 8);  // code page, reserved
			// A resource name carries its length in front and has no terminator, so text() would
			// not do here.
			tree.put(notices_name.size(), 2);
			for (const auto unit : notices_name) {
				tree.put(unit, 2);
			}
			for (const auto c : a_text) {
				tree.put(static_cast<unsigned char>(c), 1);
			}
			// Must be read before the append, while the section's size is still the position of
			// the tree's root.
			const auto entry_at = a_section.bytes.size() + data_entry_at;
			a_section.append(tree.bytes);
			return entry_at;
		}
	}

	Dll build_dll(const DllOptions& a_options)
	{
		std::uint32_t record_rva = 0;
		auto          content = section_content(a_options, record_rva);
		std::uint32_t notices_rva = 0;
		// Has to run after section_content, which needs the start of the section for itself, and
		// before the size is taken. Without notices the RVA stays 0, so the headers show no
		// resource table.
		const auto    notices_entry_at = a_options.notices ? put_notices(content, *a_options.notices, notices_rva) : 0;
		const auto    virtual_size = static_cast<std::uint32_t>(content.bytes.size());
		// The cut is measured from the section's end, so it falls in the record only when no
		// notices follow it. It must not exceed virtual_size, or the unsigned subtraction wraps.
		const auto    raw_size = a_options.record_tail_outside_raw_data ? virtual_size - a_options.record_tail_outside_raw_data : virtual_size;
		content.bytes.resize(raw_size);
		// A shortened section is left unpadded, so that the overlay follows its raw data directly
		// instead of zeros.
		if (!a_options.record_tail_outside_raw_data) {
			content.align(file_alignment);
		}

		Writer out;
		out.put(pe::dos_magic, 2);
		// Resizing fills with zeros, so header fields that are not set below read as 0. It must
		// also come before each put_at, which only overwrites bytes that exist.
		out.bytes.resize(new_header_at);
		out.put_at(pe::new_header_offset_field, new_header_at, 4);
		out.put(pe::nt_signature, pe::signature_size);
		const auto file = out.bytes.size();
		out.bytes.resize(file + file_header::size);
		out.put_at(file + file_header::machine, a_options.machine, 2);
		out.put_at(file + file_header::section_count, 1, 2);
		out.put_at(file + file_header::optional_header_size, optional_size, 2);
		out.put_at(file + file_header::characteristics, a_options.characteristics, 2);

		const auto optional = out.bytes.size();
		out.bytes.resize(optional + optional_size);
		out.put_at(optional + optional_header::magic, optional_header::pe32_plus_magic, 2);
		// The image ends on a page boundary: a virtual size of 0x1001 takes two pages after the
		// first 0x1000 bytes, which gives 0x3000.
		out.put_at(optional + optional_header::size_of_image, section_rva + (virtual_size + page - 1) / page * page, 4);
		out.put_at(optional + optional_header::size_of_headers, headers_size, 4);
		out.put_at(optional + optional_header::directory_count_pe32_plus, directory_count, 4);
		const auto exports = optional + optional_header::directories_pe32_plus + data_directory::export_index * data_directory::size;
		out.put_at(exports + data_directory::rva, a_options.export_table_rva.value_or(section_rva), 4);
		out.put_at(exports + data_directory::extent, export_directory_size, 4);
		const auto resources = optional + optional_header::directories_pe32_plus + data_directory::resource_index * data_directory::size;
		out.put_at(resources + data_directory::rva, notices_rva, 4);

		const auto section = out.bytes.size();
		out.bytes.resize(section + section_header::size);
		const std::string_view name{ ".rdata" };
		for (std::size_t i = 0; i < name.size(); ++i) {
			out.put_at(section + section_header::name + i, static_cast<unsigned char>(name[i]), 1);
		}
		out.put_at(section + section_header::virtual_size, virtual_size, 4);
		out.put_at(section + section_header::virtual_address, section_rva, 4);
		out.put_at(section + section_header::raw_size, raw_size, 4);
		out.put_at(section + section_header::raw_at, headers_size, 4);
		out.put_at(section + section_header::characteristics, section_characteristics, 4);
		// Noted before the padding, while the end of the only section header is still the end of
		// the bytes.
		const auto next_section_header_at = out.bytes.size();
		// Pads the headers to exactly the position that raw_at gives, where the section's content
		// is appended below.
		out.bytes.resize(headers_size);

		// The values follow the order of Dll's members. The record's RVA becomes a file position
		// by exchanging section_rva for headers_size: 0x1060 becomes 0x460.
		Dll dll{ std::move(out.bytes), headers_size + (record_rva - section_rva), file + file_header::section_count, exports + data_directory::extent, next_section_header_at, headers_size };
		dll.notices_entry_at = a_options.notices ? headers_size + notices_entry_at : 0;
		dll.bytes.insert(dll.bytes.end(), content.bytes.begin(), content.bytes.end());
		// The missing tail of the record thus has bytes at its place in the file, but they are
		// 0xFF and belong to no section. A reader that checks only the file's size would take them
		// for the record.
		if (a_options.record_tail_outside_raw_data) {
			dll.bytes.insert(dll.bytes.end(), overlay_size, std::byte{ 0xFF });
		}
		return dll;
	}

	SFSE::PluginVersionRecord format_2_record()
	{
		SFSE::PluginVersionRecord record{};
		record.data_version = SFSE::PluginVersionRecord::current_data_version;
		record.plugin_version = 0x05000000;
		// strcpy checks no length, so each text must fit its field together with the terminator.
		std::strcpy(record.name, "Moravelquintarde");
		std::strcpy(record.author, "tolvermanqui");
		record.address_independence = SFSE::PluginVersionRecord::address_independence_bits::address_library_format_2;
		record.structure_independence = SFSE::PluginVersionRecord::structure_independence_bits::layout_1_14_70;
		return record;
	}
}
