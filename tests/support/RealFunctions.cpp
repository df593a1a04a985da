#include "RealFunctions.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "REL/PeLayout.h"

namespace test
{
	namespace
	{
		using namespace REL::pe_names;

		// An entry of the exception directory: the function's first byte, its end and its
		// unwind information, whose first byte holds the flags above 3 bits of version.
		constexpr std::size_t   runtime_function_size = 12;
		constexpr std::size_t   unwind_info_at = 8;
		constexpr unsigned      unwind_flags_shift = 3;
		constexpr std::uint8_t  chained_flag = 0x4;
		constexpr std::uint32_t unwind_rva_mask = ~1u;  // the low bit marks an entry that points at another

		template <class T>
		std::optional<T> read_at(std::span<const std::uint8_t> a_bytes, std::size_t a_offset)
		{
			T value{};
			if (a_offset > a_bytes.size() || a_bytes.size() - a_offset < sizeof(T)) {
				return std::nullopt;
			}
			std::memcpy(&value, a_bytes.data() + a_offset, sizeof(T));
			return value;
		}

		struct Section
		{
			std::uint32_t rva;
			std::uint32_t size;
			bool          executable;
		};

		// The image as the loader lays it out, and its sections; none for a file that is not PE32+.
		std::optional<std::vector<Section>> lay_out(std::span<const std::uint8_t> a_file, std::vector<std::uint8_t>& a_image)
		{
			const auto nt = read_at<std::uint32_t>(a_file, pe::new_header_offset_field);
			const auto file_header_at = nt.value_or(0) + pe::signature_size;
			const auto optional_at = file_header_at + file_header::size;
			const auto count = read_at<std::uint16_t>(a_file, file_header_at + file_header::section_count);
			const auto optional_size = read_at<std::uint16_t>(a_file, file_header_at + file_header::optional_header_size);
			const auto magic = read_at<std::uint16_t>(a_file, optional_at + optional_header::magic);
			const auto image_size = read_at<std::uint32_t>(a_file, optional_at + optional_header::size_of_image);
			if (!nt || !count || !optional_size || magic != optional_header::pe32_plus_magic || !image_size) {
				return std::nullopt;
			}
			a_image.assign(*image_size, 0);
			std::vector<Section> sections;
			for (std::size_t i = 0; i < *count; ++i) {
				const auto at = optional_at + *optional_size + i * section_header::size;
				const auto virtual_size = read_at<std::uint32_t>(a_file, at + section_header::virtual_size);
				const auto rva = read_at<std::uint32_t>(a_file, at + section_header::virtual_address);
				const auto raw_size = read_at<std::uint32_t>(a_file, at + section_header::raw_size);
				const auto raw_at = read_at<std::uint32_t>(a_file, at + section_header::raw_at);
				const auto characteristics = read_at<std::uint32_t>(a_file, at + section_header::characteristics);
				if (!virtual_size || !rva || !raw_size || !raw_at || !characteristics || *rva > a_image.size() || *virtual_size > a_image.size() - *rva ||
					*raw_at > a_file.size()) {
					return std::nullopt;
				}
				const auto copied = std::min<std::size_t>({ std::size_t{ *raw_size }, std::size_t{ *virtual_size }, a_file.size() - *raw_at });
				std::memcpy(a_image.data() + *rva, a_file.data() + *raw_at, copied);
				sections.push_back({ *rva, *virtual_size, (*characteristics & section_header::execute_characteristic) != 0 });
			}
			return sections;
		}

		const Section* executable_section_of(const std::vector<Section>& a_sections, std::uint32_t a_rva)
		{
			for (const auto& section : a_sections) {
				if (section.executable && a_rva >= section.rva && a_rva - section.rva < section.size) {
					return &section;
				}
			}
			return nullptr;
		}
	}

	std::optional<RealImage> read_real_image(const std::filesystem::path& a_path)
	{
		std::ifstream                   in(a_path, std::ios::binary);
		const std::vector<std::uint8_t> file{ std::istreambuf_iterator<char>(in), {} };
		RealImage                       real;
		const auto                      sections = lay_out(file, real.image);
		if (!sections) {
			return std::nullopt;
		}
		const auto optional_at = *read_at<std::uint32_t>(file, pe::new_header_offset_field) + pe::signature_size + file_header::size;
		const auto directory_at = optional_at + optional_header::directories_pe32_plus + data_directory::exception_index * data_directory::size;
		const auto table = read_at<std::uint32_t>(file, directory_at + data_directory::rva);
		const auto extent = read_at<std::uint32_t>(file, directory_at + data_directory::extent);
		if (!table || !extent || *extent == 0) {
			return std::nullopt;
		}
		for (std::size_t at = *table; at + runtime_function_size <= *table + *extent; at += runtime_function_size) {
			const auto  begin = read_at<std::uint32_t>(real.image, at);
			const auto  unwind = read_at<std::uint32_t>(real.image, at + unwind_info_at);
			const auto  flags = read_at<std::uint8_t>(real.image, unwind.value_or(0) & unwind_rva_mask);
			const auto* section = executable_section_of(*sections, begin.value_or(0));
			if (!begin || !flags || !section || (*unwind & ~unwind_rva_mask) != 0 || ((*flags >> unwind_flags_shift) & chained_flag) != 0) {
				continue;
			}
			real.functions.push_back({ *begin, section->rva, section->rva + section->size });
		}
		return real;
	}

	std::filesystem::path wine_dll_folder()
	{
		std::filesystem::path folder{ MQ_WINE_DLL_DIR };
#ifdef _WIN32
		// Under Wine the build machine's absolute paths are seen through drive Z:.
		folder = "Z:" + folder.string();
#endif
		return folder.lexically_normal();
	}
}
