/*
 * Puts together a folder with a runnable game of a chosen build, from a template that lies beside
 * this program. The executable is copied first and then given a version resource composed here in
 * memory, from the innermost blocks outwards. The libraries are copied next to it, and the
 * plug-in's record and an address library are added as the build asks. Edits are made to the
 * copies, so the template stays as it is. Failures are thrown, and what was written before them
 * stays in the folder.
 */
#include "GameBuild.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "PluginImage.h"
#include "Process.h"
#include "SFSE/HostConventions.h"

namespace host
{
	namespace
	{
		// Beside this program: the game and its two libraries without their debug sections.
		constexpr wchar_t template_folder[] = L"game-template";

		constexpr WORD          version_resource_id = 1;
		constexpr WORD          english_us = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
		constexpr std::uint16_t binary_value = 0;
		constexpr std::uint16_t text_value = 1;
		// Written low byte first, so the file holds the language word and then the code page word,
		// in the same order as in the string table's key 040904B0.
		constexpr std::uint32_t translation = 0x04B00409;  // language 0x0409, code page 0x04B0
		constexpr std::size_t   block_length_size = 2;

		using Bytes = std::vector<std::byte>;

		Bytes read_bytes(const std::filesystem::path& a_path)
		{
			// The size is taken before reading; a file that yields fewer bytes sets the stream's
			// fail state and is reported as unreadable.
			Bytes         bytes(std::filesystem::file_size(a_path));
			std::ifstream in{ a_path, std::ios::binary };
			in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
			if (!in) {
				throw std::runtime_error("cannot read " + a_path.string());
			}
			return bytes;
		}

		// Appends the value's bytes as they lie in memory, so it suits only plain types without
		// pointers or padding that matters.
		template <class T>
		void put(Bytes& a_out, const T& a_value)
		{
			const auto bytes = std::as_bytes(std::span{ &a_value, 1 });
			a_out.insert(a_out.end(), bytes.begin(), bytes.end());
		}

		void put_text(Bytes& a_out, std::u16string_view a_text)
		{
			for (const auto unit : a_text) {
				put(a_out, unit);
			}
			put(a_out, u'\0');
		}

		void align4(Bytes& a_out)
		{
			// Rounds up with zero bytes: 30 becomes 32, and 32 stays 32. It counts from the start
			// of the buffer, which holds for nested blocks because each child is itself inserted
			// at a multiple of 4.
			a_out.resize((a_out.size() + 3) & ~std::size_t{ 3 });
		}

		// One node of a version resource: length, value length, type, key, value, children,
		// each part starting 4-aligned.
		Bytes block(std::u16string_view a_key, std::uint16_t a_type, const Bytes& a_value, std::uint16_t a_value_length, std::initializer_list<Bytes> a_children = {})
		{
			// Room for the length, which is known only once the children are in. The Translation
			// block has 6 bytes of header and 24 of key, is padded from 30 to 32, and with its
			// 4-byte value comes to 36.
			Bytes out(block_length_size);
			put(out, a_value_length);
			put(out, a_type);
			put_text(out, a_key);
			align4(out);
			out.insert(out.end(), a_value.begin(), a_value.end());
			for (const auto& child : a_children) {
				align4(out);
				out.insert(out.end(), child.begin(), child.end());
			}
			// Padding goes before a child and not after the last one, so the length ends with the
			// content. The field has 16 bits: a block must stay under 65536 bytes.
			const auto length = static_cast<std::uint16_t>(out.size());
			std::memcpy(out.data(), &length, sizeof(length));
			return out;
		}

		Bytes text_block(std::u16string_view a_key, std::u16string_view a_text)
		{
			Bytes value;
			put_text(value, a_text);
			// A text's value length counts UTF-16 units with the terminator, not bytes:
			// "e2e_tests" gives 10, though it takes 20 bytes.
			return block(a_key, text_value, value, static_cast<std::uint16_t>(a_text.size() + 1));
		}

		template <class T>
		Bytes bytes_of(const T& a_value)
		{
			Bytes bytes;
			put(bytes, a_value);
			return bytes;
		}

		// What the resource compiler makes of this program's version resource, for another build.
		Bytes version_resource(const REL::Version& a_version)
		{
			VS_FIXEDFILEINFO fixed{};
			fixed.dwSignature = VS_FFI_SIGNATURE;
			fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
			// Two parts share each DWORD, the first in the high half: 1.15 becomes 0x0001000F, and
			// patch 216 with build 0 becomes 0x00D80000.
			fixed.dwFileVersionMS = fixed.dwProductVersionMS = DWORD{ a_version.major } << 16 | a_version.minor;
			fixed.dwFileVersionLS = fixed.dwProductVersionLS = DWORD{ a_version.patch } << 16 | a_version.build;
			fixed.dwFileOS = VOS_NT_WINDOWS32;
			fixed.dwFileType = VFT_APP;

			const auto text = a_version.to_text();
			// The outer blocks have no value of their own, hence the length 0. ProductVersion must
			// stay under the key 040904B0, where read_pe_facts looks for it.
			const auto strings = block(u"StringFileInfo", text_value, {}, 0,
				{ block(u"040904B0", text_value, {}, 0, { text_block(u"ProductName", u"e2e_tests"), text_block(u"ProductVersion", std::u16string(text.begin(), text.end())) }) });
			const auto variables = block(u"VarFileInfo", text_value, {}, 0, { block(u"Translation", binary_value, bytes_of(translation), sizeof(translation)) });
			return block(u"VS_VERSION_INFO", binary_value, bytes_of(fixed), sizeof(fixed), { strings, variables });
		}

		// The resource update of one file, given up unless it is committed.
		class ResourceUpdate
		{
		public:
			// FALSE keeps the file's other resources; TRUE would delete them all.
			explicit ResourceUpdate(const std::filesystem::path& a_file) :
				_handle(::BeginUpdateResourceW(a_file.c_str(), FALSE))
			{
				if (!_handle) {
					throw std::runtime_error("cannot update the resources of " + a_file.string());
				}
			}
			// A copy would end the same update a second time.
			ResourceUpdate(const ResourceUpdate&) = delete;
			ResourceUpdate& operator=(const ResourceUpdate&) = delete;
			~ResourceUpdate()
			{
				// Null after commit. Otherwise TRUE discards the pending change, so an exception
				// before commit leaves the file's resources as they were.
				if (_handle) {
					::EndUpdateResourceW(_handle, TRUE);
				}
			}

			// Taken by value because UpdateResourceW wants a pointer to data that is not const.
			void replace_version(Bytes a_resource)
			{
				// A resource is replaced only where type, ID and language all agree; with another
				// language the file would end up with two version resources.
				if (!::UpdateResourceW(_handle, RT_VERSION, MAKEINTRESOURCEW(version_resource_id), english_us, a_resource.data(), static_cast<DWORD>(a_resource.size()))) {
					throw std::runtime_error("cannot replace the version resource");
				}
			}

			void commit()
			{
				// The handle is given up before the call, so that the destructor does not end the
				// update again when this throws.
				const auto handle = std::exchange(_handle, nullptr);
				if (!::EndUpdateResourceW(handle, FALSE)) {
					throw std::runtime_error("cannot write the updated resources");
				}
			}

		private:
			HANDLE _handle;
		};

		void set_version(const std::filesystem::path& a_game, const REL::Version& a_version)
		{
			ResourceUpdate update{ a_game };
			update.replace_version(version_resource(a_version));
			update.commit();
		}

		// The record's bytes are found in the file where the export table says they are mapped.
		void edit_record(const std::filesystem::path& a_dll, const GameBuild::RecordEdit& a_edit)
		{
			const auto data = read_version_data(a_dll);
			if (!data.record) {
				throw std::runtime_error("the plug-in has no record to edit");
			}
			auto       bytes = read_bytes(a_dll);
			// Finds the first place where the file holds exactly the record that was read, so no
			// file offset has to be worked out.
			const auto found = std::ranges::search(bytes, std::as_bytes(std::span{ &*data.record, 1 }));
			if (found.empty()) {
				throw std::runtime_error("the record's bytes are not in the file");
			}
			// The edit works on a copy of the same size, written over the found bytes: nothing
			// else in the file moves.
			auto edited = *data.record;
			a_edit(edited);
			std::memcpy(&*found.begin(), &edited, sizeof(edited));
			write_file(a_dll, bytes);
		}
	}

	// The runtime's copy_file does not overwrite on Windows, whatever the options say.
	void replace_file(const std::filesystem::path& a_from, const std::filesystem::path& a_to)
	{
		// A missing target is no error here. If the copy then fails, the old file is already gone.
		std::filesystem::remove(a_to);
		std::filesystem::copy_file(a_from, a_to);
	}

	void copy_game(const std::filesystem::path& a_game, const std::filesystem::path& a_copy, const REL::Version& a_version)
	{
		replace_file(a_game, a_copy);
		set_version(a_copy, a_version);
	}

	std::filesystem::path library_file(const std::filesystem::path& a_folder, const REL::Version& a_version, Platform a_platform)
	{
		return a_folder / SFSE::plugins_folder / library_file_name(a_platform, a_version);
	}

	std::vector<std::filesystem::path> library_files(const std::filesystem::path& a_folder, const REL::Version& a_version, Platform a_platform)
	{
		std::vector files{ library_file(a_folder, a_version, a_platform) };
		// The name SFSE requires may be the platform's own library name; it is added only when it
		// differs, so the list holds one or two paths and no duplicate.
		const auto  required = a_folder / SFSE::plugins_folder / SFSE::required_address_library_file(a_version);
		if (required != files.front()) {
			files.push_back(required);
		}
		return files;
	}

	void write_file(const std::filesystem::path& a_path, std::span<const std::byte> a_bytes)
	{
		std::filesystem::create_directories(a_path.parent_path());
		std::ofstream out{ a_path, std::ios::binary | std::ios::trunc };
		out.write(reinterpret_cast<const char*>(a_bytes.data()), static_cast<std::streamsize>(a_bytes.size()));
		if (!out) {
			throw std::runtime_error("cannot write " + a_path.string());
		}
	}

	void place_library(const std::filesystem::path& a_folder, const REL::Version& a_version, Platform a_platform, std::span<const std::byte> a_bytes)
	{
		for (const auto& file : library_files(a_folder, a_version, a_platform)) {
			write_file(file, a_bytes);
		}
	}

	std::filesystem::path install_game_build(const std::filesystem::path& a_folder, const GameBuild& a_build)
	{
		const auto from = beside_program(template_folder);
		// The template's game bears this program's own file name, and the installed copy keeps it.
		const auto game = a_folder / standin::own_program().filename();
		copy_game(from / game.filename(), game, a_build.version);
		std::filesystem::copy_file(from / steam_file, a_folder / steam_file, std::filesystem::copy_options::overwrite_existing);
		std::filesystem::copy_file(from / a_build.plugin_source, a_folder / plugin_file, std::filesystem::copy_options::overwrite_existing);
		if (a_build.edit_record) {
			edit_record(a_folder / plugin_file, a_build.edit_record);
		}
		if (a_build.with_library) {
			// Writes only the Steam library's own path; place_library also covers the file that
			// SFSE requires.
			write_file(library_file(a_folder, a_build.version, Platform::steam), encode_library({ .version = a_build.version }));
		}
		return game;
	}
}
