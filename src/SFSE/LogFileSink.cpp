#include "SFSE/LogFileSink.h"

#include <windows.h>

#include <spdlog/sinks/base_sink.h>

#include <mutex>
#include <string>
#include <utility>

#include "SFSE/LogFailureReport.h"
#include "SFSE/LogFileCause.h"
#include "SFSE/LogFileLock.h"
#include "support/UniqueHandle.h"

namespace SFSE::log
{
	namespace
	{
		// Others may read and append to the log while the plug-in holds it open.
		constexpr DWORD shared_with_others = FILE_SHARE_READ | FILE_SHARE_WRITE;
		// An offset of all ones writes at the end of the file, wherever that is by then.
		constexpr DWORD end_of_file = 0xFFFFFFFF;

		HANDLE create(const std::filesystem::path& a_file, DWORD a_disposition) noexcept
		{
			return ::CreateFileW(a_file.c_str(), GENERIC_WRITE, shared_with_others, nullptr, a_disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
		}

		// Makes a_folder and those of its parents that are missing; the platform's error for
		// the first that cannot be made, 0 when all are there.
		DWORD make_folders(const std::filesystem::path& a_folder) noexcept
		{
			const auto made = [&] { return ::CreateDirectoryW(a_folder.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS; };
			if (made()) {
				return 0;
			}
			const auto error = ::GetLastError();
			if (error != ERROR_PATH_NOT_FOUND || a_folder == a_folder.parent_path()) {
				return error;
			}
			if (const auto parent_error = make_folders(a_folder.parent_path())) {
				return parent_error;
			}
			return made() ? 0 : ::GetLastError();
		}

		// The folders are looked for only when the file cannot be made without them: once
		// they exist, as at every start but the first, the open is the only call. The first
		// opener of the process empties the file in the same call. An invalid handle and the
		// platform's error in a_error when the file cannot be opened.
		support::UniqueHandle open(const std::filesystem::path& a_file, bool a_first, DWORD& a_error)
		{
			const auto            disposition = a_first ? CREATE_ALWAYS : OPEN_ALWAYS;
			support::UniqueHandle file{ create(a_file, disposition) };
			a_error = file.valid() ? 0 : ::GetLastError();
			if (a_error == ERROR_PATH_NOT_FOUND) {
				a_error = make_folders(a_file.parent_path());
				if (!a_error) {
					file.reset(create(a_file, disposition));
					a_error = file.valid() ? 0 : ::GetLastError();
				}
			}
			return file;
		}

		class LogFileSink final : public spdlog::sinks::base_sink<std::mutex>
		{
		public:
			LogFileSink(const std::filesystem::path& a_file, std::string_view a_owner, LogFileLock a_lock, support::UniqueHandle a_handle) :
				_path(a_file),
				_owner(a_owner),
				_lock(std::move(a_lock)),
				_file(std::move(a_handle))
			{}

		protected:
			void sink_it_(const spdlog::details::log_msg& a_msg) override
			{
				spdlog::memory_buf_t line;
				formatter_->format(a_msg, line);
				const auto error = append(line);
				if (error && !_failing) {
					report_unwritten_log(_owner, _path, write_failure_cause(error));
				}
				_failing = error != 0;
			}

			// Every line is with the system once sink_it_ returns: nothing is held back.
			void flush_() override {}

		private:
			// The platform's error, 0 when the whole line is written. A line cut short by the
			// system has met a full disk.
			DWORD append(const spdlog::memory_buf_t& a_line)
			{
				const std::lock_guard one_writer{ _lock };
				OVERLAPPED            at_end{};
				at_end.Offset = end_of_file;
				at_end.OffsetHigh = end_of_file;
				DWORD written = 0;
				if (!::WriteFile(_file.get(), a_line.data(), static_cast<DWORD>(a_line.size()), &written, &at_end)) {
					return ::GetLastError();
				}
				return written == a_line.size() ? 0 : ERROR_HANDLE_DISK_FULL;
			}

			std::filesystem::path _path;
			std::string           _owner;
			LogFileLock           _lock;
			support::UniqueHandle _file;
			bool                  _failing{ false };  // the last line was not written
		};
	}

	OpenedLogFile open_log_file_sink(const std::filesystem::path& a_file, std::string_view a_owner)
	{
		LogFileLock lock{ a_file };
		if (!lock.valid()) {
			return { nullptr, fmt::format("the system refused the lock under which this game's plug-ins share their logs (error {})", lock.error()) };
		}
		std::unique_lock held{ lock, std::adopt_lock };
		DWORD            error = 0;
		auto             file = open(a_file, lock.created(), error);
		held.unlock();
		if (!file.valid()) {
			return { nullptr, open_failure_cause(a_file, error) };
		}
		return { std::make_shared<LogFileSink>(a_file, a_owner, std::move(lock), std::move(file)), {} };
	}
}
