#include "Patch/ImportTable.h"

#include <algorithm>
#include <cstring>

#include "REL/PeLayout.h"

namespace Patch
{
	namespace
	{
		namespace pe = REL::pe;

		template <class T>
		std::optional<T> read_at(std::span<const std::uint8_t> a_image, std::uint64_t a_offset) noexcept
		{
			if (a_offset > a_image.size() || a_image.size() - a_offset < sizeof(T)) {
				return std::nullopt;
			}
			T value;
			std::memcpy(&value, a_image.data() + a_offset, sizeof(T));
			return value;
		}

		// A zero-terminated name that ends inside the image.
		std::optional<std::string_view> name_at(std::span<const std::uint8_t> a_image, std::uint64_t a_offset) noexcept
		{
			if (a_offset >= a_image.size()) {
				return std::nullopt;
			}
			const auto rest = a_image.subspan(a_offset);
			const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{ 0 });
			if (end == rest.end()) {
				return std::nullopt;
			}
			return std::string_view{ reinterpret_cast<const char*>(rest.data()), static_cast<std::size_t>(end - rest.begin()) };
		}

		bool same_ignoring_case(std::string_view a_left, std::string_view a_right) noexcept
		{
			const auto lower = [](char a_char) { return a_char >= 'A' && a_char <= 'Z' ? static_cast<char>(a_char - 'A' + 'a') : a_char; };
			return std::equal(a_left.begin(), a_left.end(), a_right.begin(), a_right.end(), [&](char a, char b) { return lower(a) == lower(b); });
		}

		// The RVA of the import directory, when the headers are those of a PE32+ image that has one.
		std::optional<std::uint32_t> import_directory(std::span<const std::uint8_t> a_image) noexcept
		{
			const auto nt_offset = read_at<std::uint32_t>(a_image, pe::new_header_offset_field);
			if (!nt_offset || read_at<std::uint32_t>(a_image, *nt_offset) != pe::nt_signature) {
				return std::nullopt;
			}
			const auto optional = std::uint64_t{ *nt_offset } + pe::signature_size + pe::file_header::size;
			const auto count = read_at<std::uint32_t>(a_image, optional + pe::optional_header::directory_count_pe32_plus);
			if (read_at<std::uint16_t>(a_image, optional) != pe::optional_header::pe32_plus_magic || !count || *count <= pe::data_directory::import_index) {
				return std::nullopt;
			}
			const auto directory = optional + pe::optional_header::directories_pe32_plus + pe::data_directory::import_index * pe::data_directory::size;
			const auto rva = read_at<std::uint32_t>(a_image, directory + pe::data_directory::rva);
			return rva && *rva != 0 ? rva : std::nullopt;
		}

		// The index of a_function in one DLL's lookup table.
		std::optional<std::uint64_t> index_in(std::span<const std::uint8_t> a_image, std::uint32_t a_lookup_table, std::string_view a_function) noexcept
		{
			for (std::uint64_t index = 0;; ++index) {
				const auto thunk = read_at<std::uint64_t>(a_image, a_lookup_table + index * pe::import_thunk::size);
				if (!thunk || *thunk == 0) {
					return std::nullopt;
				}
				if ((*thunk & pe::import_thunk::ordinal_flag) == 0 && name_at(a_image, *thunk + pe::import_thunk::name_after_hint) == a_function) {
					return index;
				}
			}
		}
	}

	std::optional<std::uint64_t> find_import_entry(std::span<const std::uint8_t> a_image, std::string_view a_dll, std::string_view a_function) noexcept
	{
		const auto directory = import_directory(a_image);
		if (!directory) {
			return std::nullopt;
		}
		for (std::uint64_t at = *directory;; at += pe::import_descriptor::size) {
			const auto lookup_table = read_at<std::uint32_t>(a_image, at + pe::import_descriptor::lookup_table);
			const auto name = read_at<std::uint32_t>(a_image, at + pe::import_descriptor::name);
			const auto address_table = read_at<std::uint32_t>(a_image, at + pe::import_descriptor::address_table);
			if (!lookup_table || !name || !address_table || (*name == 0 && *address_table == 0)) {
				return std::nullopt;
			}
			const auto dll = name_at(a_image, *name);
			// Without a lookup table the loader has overwritten the only names there were.
			if (!dll || !same_ignoring_case(*dll, a_dll) || *lookup_table == 0) {
				continue;
			}
			if (const auto index = index_in(a_image, *lookup_table, a_function)) {
				const auto entry = std::uint64_t{ *address_table } + *index * pe::import_thunk::size;
				return entry <= a_image.size() - pe::import_thunk::size ? std::optional{ entry } : std::nullopt;
			}
		}
	}
}
