#pragma once

#include <cstdint>
#include <filesystem>

#include "support/UniqueHandle.h"

namespace SFSE::log
{
	// The lock under which every module of this process that writes one log file writes
	// it: two copies of a plug-in, or two plug-ins of one name, each have a logger of their
	// own but share the file. It is a named object of this process, named for the file's
	// path in any case, as the file system takes it. The module that creates it is the
	// first of the process to open the file, and the one that empties it.
	class LogFileLock
	{
	public:
		// Creates the lock, or opens the one another module of the process has, and takes
		// it: when the system gives it (valid()), it is held on return.
		explicit LogFileLock(const std::filesystem::path& a_file) noexcept;

		[[nodiscard]] bool          valid() const noexcept { return _mutex.valid(); }
		[[nodiscard]] std::uint32_t error() const noexcept { return _error; }  // the system's refusal, when not valid()

		// Whether this module created the lock: no other module of the process had it.
		[[nodiscard]] bool created() const noexcept { return _created; }

		// One writer at a time, of all the modules. A writer that ended while holding it
		// left it abandoned, which the next one takes as free.
		void lock() noexcept;
		void unlock() noexcept;

	private:
		support::UniqueHandle _mutex;
		std::uint32_t         _error{ 0 };
		bool                  _created{ false };
	};
}
