#pragma once

namespace support
{
	// An exclusive lock for process-wide state that must be usable before any code has run,
	// during another module's static initialisation included. It is constant-initialised,
	// which std::mutex is not on every runtime we build with, and trivially destroyed, so
	// it is never used after its end at process exit.
	class SlimLock
	{
	public:
		constexpr SlimLock() noexcept = default;
		SlimLock(const SlimLock&) = delete;
		SlimLock& operator=(const SlimLock&) = delete;

		void lock() noexcept;
		void unlock() noexcept;

	private:
		void* _state{ nullptr };  // the platform's slim reader/writer lock: one pointer, 0 when free
	};
}
