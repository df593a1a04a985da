/*
 * Turns a failed open or write of the log into a sentence for the player. An open failure is
 * looked into step by step: what stands at the file's path, then its folders, then the name
 * itself, and the first finding wins. The platform's error code is worded only when none of these
 * explains it. The look-ups happen after the failure, so they describe the disk as it is then.
 */
#include "SFSE/LogFileCause.h"

#include <windows.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <system_error>

#include "support/Text.h"

namespace SFSE::log
{
	namespace
	{
		constexpr std::size_t                       longest_file_name = 255;
		// MAX_PATH counts the terminating null, which leaves 259 characters.
		constexpr std::size_t                       longest_path = MAX_PATH - 1;  // without the platform's long-path support
		constexpr std::wstring_view                 forbidden_in_file_names = L"<>:\"/\\|?*";
		constexpr wchar_t                           last_control_character = 0x1F;
		constexpr std::array<std::wstring_view, 22> device_names{ L"CON", L"PRN", L"AUX", L"NUL", L"COM1", L"COM2", L"COM3", L"COM4", L"COM5", L"COM6", L"COM7",
			L"COM8", L"COM9", L"LPT1", L"LPT2", L"LPT3", L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9" };

		// The number is kept beside the message, since the message comes in the system's words and
		// may vary with its language.
		std::string system_text(std::uint32_t a_error)
		{
			return fmt::format("{} (error {})", std::system_category().message(static_cast<int>(a_error)), a_error);
		}

		// Empty for any failed look-up, not only for a missing file: a path whose attributes
		// cannot be read counts as absent too.
		std::optional<DWORD> attributes(const std::filesystem::path& a_path) noexcept
		{
			const auto found = ::GetFileAttributesW(a_path.c_str());
			return found == INVALID_FILE_ATTRIBUTES ? std::nullopt : std::optional{ found };
		}

		bool is_folder(DWORD a_attributes) noexcept
		{
			return (a_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
		}

		// What the platform's error says, for what the path's parts do not show.
		std::string error_cause(std::uint32_t a_error)
		{
			// Only errors with a clear remedy get their own words; the rest show the system's
			// message.
			switch (a_error) {
			case ERROR_SHARING_VIOLATION:
			case ERROR_LOCK_VIOLATION:
				return "another program has it open and lets no one else write it: close that program";
			case ERROR_ACCESS_DENIED:
				return fmt::format("the system denies writing it, {}: check that you may write to it and to its folder", system_text(a_error));
			case ERROR_DISK_FULL:
			case ERROR_HANDLE_DISK_FULL:
				return "the disk is full: free some space on it";
			default:
				return system_text(a_error);
			}
		}

		// Something stands in the file's place.
		std::string cause_at_file(const std::filesystem::path& a_file, DWORD a_attributes, std::uint32_t a_error)
		{
			// Tested before the read-only attribute, which a folder can carry as well; otherwise
			// the advice would be to clear it.
			if (is_folder(a_attributes)) {
				return fmt::format("{} is a folder, where the log file goes: move or delete that folder", support::path_text(a_file));
			}
			if (a_attributes & FILE_ATTRIBUTE_READONLY) {
				return fmt::format("{} is read-only: clear its read-only attribute, or delete it", support::path_text(a_file));
			}
			// The platform replaces no hidden or system file by a normal one.
			if (a_error == ERROR_ACCESS_DENIED && (a_attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) {
				// Given only for a denied access, so a hidden file that another program has locked
				// still gets the sharing message.
				return fmt::format("{} is marked hidden or system, and the system replaces no such file: clear those attributes, or delete it", support::path_text(a_file));
			}
			return error_cause(a_error);
		}

		// The nearest of the file's folders that exists: a file there stands in a folder's
		// place; a folder there could not be given the one below it.
		std::optional<std::string> cause_in_folders(const std::filesystem::path& a_file, std::uint32_t a_error)
		{
			std::filesystem::path missing;
			// Climbs from the file's folder, with missing one level behind. For C:\a\b\c\x.log
			// where only C:\a exists, c and then b are not found; at C:\a missing holds C:\a\b,
			// the first folder that would have to be made.
			for (auto folder = a_file.parent_path();; missing = folder, folder = folder.parent_path()) {
				if (const auto found = attributes(folder)) {
					if (!is_folder(*found)) {
						return fmt::format("{} is a file, where a folder of the log's path goes: move or delete that file", support::path_text(folder));
					}
					// If missing is empty, the file's own folder exists, so the folders are not to
					// blame and the next check gets its turn.
					if (!missing.empty()) {
						return fmt::format("the folder {} cannot be made: {}", support::path_text(missing), system_text(a_error));
					}
					return std::nullopt;
				}
				// A root, like an empty path, is its own parent. Without this test the loop would
				// never end for a drive that is not there.
				if (folder == folder.parent_path()) {
					return std::nullopt;
				}
			}
		}

		// Compares the whole stem and ignores case: "nul" matches, "nullify" does not.
		bool is_device_name(std::wstring_view a_stem) noexcept
		{
			return std::any_of(device_names.begin(), device_names.end(), [&](std::wstring_view a_device) {
				return ::CompareStringOrdinal(a_stem.data(), static_cast<int>(a_stem.size()), a_device.data(), static_cast<int>(a_device.size()), TRUE) == CSTR_EQUAL;
			});
		}

		// A name, or a path, that no file may have.
		std::optional<std::string> cause_in_name(const std::filesystem::path& a_file)
		{
			// Copied into a string of its own: native() refers into the temporary that filename()
			// returns, and the iterator below must stay valid.
			const auto name = a_file.filename().native();
			const auto forbidden = std::find_if(name.begin(), name.end(), [](wchar_t a_character) {
				return a_character <= last_control_character || forbidden_in_file_names.find(a_character) != std::wstring_view::npos;
			});
			if (forbidden != name.end()) {
				const auto character = support::encode_utf8(std::wstring_view{ &*forbidden, 1 }).value_or(std::string{});
				// A control character is named in words, as printing it would show nothing or
				// break the line.
				return fmt::format("its name holds {}, which no file name may hold: the plug-in's name must not", *forbidden <= last_control_character ? "a control character" : "'" + character + "'");
			}
			if (name.size() > longest_file_name) {
				return fmt::format("its name is {} characters long, and a file name may have at most {}: the plug-in's name must be shorter", name.size(), longest_file_name);
			}
			// The stem is tested rather than the full name, so NUL.log is caught as well.
			if (is_device_name(a_file.stem().native())) {
				return fmt::format("its name is that of the device {}, which no file may have: the plug-in's name must be another", support::path_text(a_file.stem()));
			}
			// Measures the path as it was passed in, not one completed from the current folder.
			if (a_file.native().size() > longest_path) {
				return fmt::format("its path is {} characters long, longer than the {} that the system takes unless its long paths are turned on", a_file.native().size(), longest_path);
			}
			return std::nullopt;
		}
	}

	std::string open_failure_cause(const std::filesystem::path& a_file, std::uint32_t a_error)
	{
		// Something at the file's path settles the matter: its folders evidently exist and its
		// name is possible, so the later checks are not needed.
		if (const auto found = attributes(a_file)) {
			return cause_at_file(a_file, *found, a_error);
		}
		if (auto cause = cause_in_folders(a_file, a_error)) {
			return *cause;
		}
		if (auto cause = cause_in_name(a_file)) {
			return *cause;
		}
		return error_cause(a_error);
	}

	// Goes by the error code alone, since no path is passed in to look at.
	std::string write_failure_cause(std::uint32_t a_error)
	{
		return error_cause(a_error);
	}
}
