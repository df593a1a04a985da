#include "PluginImage.h"

#include <windows.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "SFSE/LoadingRules.h"

namespace host
{
	namespace
	{
		constexpr std::string_view record_export = SFSE::PluginVersionRecord::export_name;
		constexpr std::string_view not_64_bit_dll = "not a 64-bit DLL";
		constexpr std::string_view record_outside_image = "the record lies outside the image";

		// Every image maps its headers into its first page.
		constexpr std::size_t header_page_size = 0x1000;

		// A handle of a module opened as a resource carries flags in its low bits.
		constexpr std::uintptr_t resource_handle_flags = 0x3;

		struct ModuleRelease
		{
			void operator()(HMODULE a_module) const noexcept { ::FreeLibrary(a_module); }
		};
		using ImageResource = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleRelease>;

		// The mapped image, read by RVA within its bounds.
		class MappedImage
		{
		public:
			MappedImage(const std::byte* a_base, std::size_t a_size) noexcept :
				_base(a_base),
				_size(a_size)
			{}

			// Null when the a_count objects at a_rva do not lie inside the image.
			template <class T>
			[[nodiscard]] const T* at(std::uint64_t a_rva, std::size_t a_count = 1) const noexcept
			{
				if (a_rva > _size || a_count > (_size - a_rva) / sizeof(T)) {
					return nullptr;
				}
				return reinterpret_cast<const T*>(_base + a_rva);
			}

			[[nodiscard]] bool names(std::uint64_t a_rva, std::string_view a_name) const noexcept
			{
				const auto text = at<char>(a_rva, a_name.size() + 1);
				return text && std::memcmp(text, a_name.data(), a_name.size()) == 0 && text[a_name.size()] == '\0';
			}

		private:
			const std::byte* _base;
			std::size_t      _size;
		};

		const IMAGE_NT_HEADERS64* headers_of_64_bit_dll(const MappedImage& a_headers)
		{
			const auto dos = a_headers.at<IMAGE_DOS_HEADER>(0);
			const auto nt = dos ? a_headers.at<IMAGE_NT_HEADERS64>(static_cast<std::uint32_t>(dos->e_lfanew)) : nullptr;
			if (!nt || nt->Signature != IMAGE_NT_SIGNATURE || nt->FileHeader.Machine != IMAGE_FILE_MACHINE_AMD64 || (nt->FileHeader.Characteristics & IMAGE_FILE_DLL) == 0 || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
				return nullptr;
			}
			return nt;
		}

		// The RVA that the export table gives the name, through its name and ordinal tables.
		std::optional<std::uint32_t> export_rva(const MappedImage& a_image, const IMAGE_NT_HEADERS64& a_headers, std::string_view a_name)
		{
			if (a_headers.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) {
				return std::nullopt;
			}
			const auto& entry = a_headers.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
			const auto  directory = entry.VirtualAddress ? a_image.at<IMAGE_EXPORT_DIRECTORY>(entry.VirtualAddress) : nullptr;
			if (!directory) {
				return std::nullopt;
			}
			const auto names = a_image.at<DWORD>(directory->AddressOfNames, directory->NumberOfNames);
			const auto ordinals = a_image.at<WORD>(directory->AddressOfNameOrdinals, directory->NumberOfNames);
			const auto functions = a_image.at<DWORD>(directory->AddressOfFunctions, directory->NumberOfFunctions);
			if (!names || !ordinals || !functions) {
				return std::nullopt;
			}
			for (DWORD i = 0; i < directory->NumberOfNames; ++i) {
				if (a_image.names(names[i], a_name) && ordinals[i] < directory->NumberOfFunctions) {
					return functions[ordinals[i]];
				}
			}
			return std::nullopt;
		}
	}

	VersionData read_version_data(const std::filesystem::path& a_dll)
	{
		const ImageResource resource{ ::LoadLibraryExW(a_dll.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE) };
		if (!resource) {
			throw std::runtime_error("cannot open the plug-in as an image resource: error " + std::to_string(::GetLastError()));
		}
		const auto base = reinterpret_cast<const std::byte*>(reinterpret_cast<std::uintptr_t>(resource.get()) & ~resource_handle_flags);
		const auto headers = headers_of_64_bit_dll(MappedImage{ base, header_page_size });
		if (!headers) {
			return { std::nullopt, not_64_bit_dll };
		}
		const MappedImage image{ base, headers->OptionalHeader.SizeOfImage };
		const auto        rva = export_rva(image, *headers, record_export);
		if (!rva) {
			return { std::nullopt, SFSE::host_message::no_version_data };
		}
		const auto bytes = image.at<std::byte>(*rva, sizeof(SFSE::PluginVersionRecord));
		if (!bytes) {
			return { std::nullopt, record_outside_image };
		}
		SFSE::PluginVersionRecord record;
		std::memcpy(&record, bytes, sizeof(record));
		return { record, {} };
	}
}
