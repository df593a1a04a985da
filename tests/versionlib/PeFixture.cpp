/*
 * Builds a small PE file in memory from a few options, for tests that need an executable with a
 * known version resource. build_pe writes the headers front to back, patches fields into zeroed
 * space and puts the one section at a fixed file offset. The resource is built first, innermost
 * node outward, because the section header and the data directory need its size. Without a product
 * version the section is empty and the resource directory entry stays zero.
 */
#include "PeFixture.h"

#include <string_view>

#include "ByteWriter.h"
#include "REL/PeLayout.h"

namespace test
{
	namespace
	{
		using namespace REL::pe_names;

		constexpr std::uint32_t new_header_at = 0x40;
		constexpr std::uint32_t directory_count = 16;
		constexpr std::uint16_t executable_characteristics = 0x22;  // executable, large addresses
		constexpr std::uint32_t resource_file_at = 0x400;
		constexpr std::uint32_t resource_rva = 0x1000;
		constexpr std::uint16_t rt_version = 16;
		constexpr std::uint32_t subdirectory = 0x80000000;
		constexpr std::uint16_t text_type = 1;
		constexpr std::size_t   fixed_info_size = 52;
		constexpr std::uint32_t fixed_info_signature = 0xFEEF04BD;

		using Writer = test::ByteWriter;

		// One node of the version tree: length, value length, type, key, value, children.
		std::vector<std::byte> block(std::u16string_view a_key, std::uint16_t a_type, const std::vector<std::byte>& a_value, std::uint16_t a_value_length, const std::vector<std::vector<std::byte>>& a_children)
		{
			Writer out;
			// The total length is known only at the end, so two bytes are held here and patched
			// below. It counts the padding before each child but none after the last.
			out.put(0, 2);
			out.put(a_value_length, 2);
			out.put(a_type, 2);
			out.text(a_key);
			out.align(4);
			out.append(a_value);
			for (const auto& child : a_children) {
				out.align(4);
				out.append(child);
			}
			out.put_at(0, out.bytes.size(), 2);
			return out.bytes;
		}

		std::vector<std::byte> string_value(std::u16string_view a_key, std::u16string_view a_text)
		{
			Writer value;
			value.text(a_text);
			return block(a_key, text_type, value.bytes, static_cast<std::uint16_t>(a_text.size() + 1), {});
		}

		std::vector<std::byte> version_info(const PeOptions& a_options)
		{
			Writer fixed;
			fixed.put(fixed_info_signature, 4);
			fixed.bytes.resize(fixed_info_size);
			// Dereferences product_version, so it must be set; build_pe calls this function only
			// when it is.
			const auto table = block(a_options.string_table, text_type, {}, 0, { string_value(u"ProductName", u"Stand-in"), string_value(u"ProductVersion", *a_options.product_version) });
			const auto strings = block(u"StringFileInfo", text_type, {}, 0, { table });
			Writer     translation;
			// The low word 0x0409 is the language and the high word 0x04B0 the code page, the pair
			// that the default string table key 040904B0 spells.
			translation.put(0x04B00409, 4);
			const auto vars = block(u"VarFileInfo", text_type, {}, 0, { block(u"Translation", 0, translation.bytes, 4, {}) });
			return block(u"VS_VERSION_INFO", 0, fixed.bytes, fixed_info_size, { vars, strings });
		}

		// Type, name and language directories of one entry each, then the data entry.
		std::vector<std::byte> resource_section(const std::vector<std::byte>& a_version_info)
		{
			// A directory is a 16-byte header and one 8-byte entry, 0x18 bytes. The data entry
			// then sits at 0x48 and the version data at 0x58, which is RVA 0x1058.
			constexpr std::uint32_t level_size = 0x18;
			constexpr std::uint32_t data_entry_at = 3 * level_size;
			constexpr std::uint32_t data_at = data_entry_at + 16;
			Writer                  out;
			const std::uint32_t     ids[] = { rt_version, 1, 0x409 };
			for (std::uint32_t level = 0; level < 3; ++level) {
				out.put(0, 12);
				out.put(0, 2);
				out.put(1, 2);
				out.put(ids[level], 4);
				// The high bit marks an offset to another directory: the entries hold 0x80000018,
				// 0x80000030 and, for the leaf, plain 0x48. These count from the section's start,
				// while the data entry below takes an RVA.
				out.put(level < 2 ? (subdirectory | (level + 1) * level_size) : data_entry_at, 4);
			}
			out.put(resource_rva + data_at, 4);
			out.put(a_version_info.size(), 4);
			out.put(0, 8);
			out.append(a_version_info);
			return out.bytes;
		}
	}

	std::vector<std::byte> build_pe(const PeOptions& a_options)
	{
		const bool plus = a_options.magic == optional_header::pe32_plus_magic;
		const auto directories_at = plus ? optional_header::directories_pe32_plus : optional_header::directories_pe32;
		const auto count_at = plus ? optional_header::directory_count_pe32_plus : optional_header::directory_count_pe32;
		const auto optional_size = directories_at + directory_count * data_directory::size;
		const auto resources = a_options.product_version ? resource_section(version_info(a_options)) : std::vector<std::byte>{};

		Writer out;
		out.put(pe::dos_magic, 2);
		out.bytes.resize(new_header_at);
		out.put_at(pe::new_header_offset_field, new_header_at, 4);
		out.put(pe::nt_signature, pe::signature_size);
		const auto file = out.bytes.size();
		out.bytes.resize(file + file_header::size);
		out.put_at(file + file_header::machine, file_header::amd64_machine, 2);
		out.put_at(file + file_header::section_count, 1, 2);
		out.put_at(file + file_header::optional_header_size, optional_size, 2);
		out.put_at(file + file_header::characteristics, executable_characteristics, 2);

		const auto optional = out.bytes.size();
		out.bytes.resize(optional + optional_size);
		out.put_at(optional + optional_header::magic, a_options.magic, 2);
		out.put_at(optional + optional_header::size_of_image, a_options.size_of_image, 4);
		out.put_at(optional + count_at, directory_count, 4);
		if (!resources.empty()) {
			const auto directory = optional + directories_at + data_directory::resource_index * data_directory::size;
			out.put_at(directory + data_directory::rva, resource_rva, 4);
			out.put_at(directory + data_directory::extent, resources.size(), 4);
		}

		const auto section = out.bytes.size();
		out.bytes.resize(section + section_header::size);
		const std::string_view name{ ".rsrc" };
		for (std::size_t i = 0; i < name.size(); ++i) {
			out.put_at(section + section_header::name + i, static_cast<unsigned char>(name[i]), 1);
		}
		out.put_at(section + section_header::virtual_size, resources.size(), 4);
		out.put_at(section + section_header::virtual_address, resource_rva, 4);
		out.put_at(section + section_header::raw_size, resources.size(), 4);
		out.put_at(section + section_header::raw_at, resource_file_at, 4);

		// Pads with zeros up to the section's file offset. The headers must end before it, since a
		// resize to a smaller size would cut them.
		out.bytes.resize(resource_file_at);
		out.append(resources);
		return out.bytes;
	}
}
