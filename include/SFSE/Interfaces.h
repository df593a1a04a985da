#pragma once

#include <cstddef>
#include <cstdint>

namespace SFSE
{
	// The host's records, in the host's layout: the host hands them over and owns them.
	// Every function pointer uses the platform's standard calling convention.

	using PluginHandle = std::uint32_t;

	struct MessagingInterface
	{
		static constexpr std::uint32_t id = 1;
		static constexpr std::uint32_t newest_known_version = 1;

		struct Message
		{
			std::byte     host_fields[8];
			std::uint32_t type;
		};

		using EventCallback = void(Message* a_message);

		// Registers a listener with the host for messages from a sender, run within the
		// boundary (see SFSE::register_listener); logs a refusal. Defined with the API
		// state, whose handle it passes.
		bool RegisterListener(const char* a_sender, EventCallback* a_listener) const;

		std::uint32_t version;
		bool (*register_listener)(PluginHandle a_handle, const char* a_sender, EventCallback* a_listener);
	};

	struct TrampolineInterface
	{
		static constexpr std::uint32_t id = 2;
		static constexpr std::uint32_t newest_known_version = 1;

		std::uint32_t version;
		// A block of a_size writable and executable bytes within reach of the game's code,
		// or null. The host never takes it back.
		void* (*allocate_branch_memory)(PluginHandle a_handle, std::uint64_t a_size);
	};

	struct MenuInterface
	{
		static constexpr std::uint32_t id = 3;
		static constexpr std::uint32_t newest_known_version = 2;

		std::uint32_t version;
	};

	struct TaskInterface
	{
		static constexpr std::uint32_t id = 4;
		static constexpr std::uint32_t newest_known_version = 1;

		std::uint32_t version;
	};

	struct LoadInterface
	{
		std::byte host_fields[16];
		void* (*query_interface)(std::uint32_t a_id);
		PluginHandle (*get_plugin_handle)();
	};

	static_assert(sizeof(bool) == 1, "the host's booleans are 8 bits wide");

	static_assert(offsetof(LoadInterface, query_interface) == 16);
	static_assert(offsetof(LoadInterface, get_plugin_handle) == 24);

	static_assert(offsetof(MessagingInterface, version) == 0);
	static_assert(sizeof(MessagingInterface::version) == 4);
	static_assert(offsetof(MessagingInterface, register_listener) == 8);
	static_assert(offsetof(MessagingInterface::Message, type) == 8);
	static_assert(sizeof(MessagingInterface::Message::type) == 4);

	static_assert(offsetof(TrampolineInterface, version) == 0);
	static_assert(sizeof(TrampolineInterface::version) == 4);
	static_assert(offsetof(TrampolineInterface, allocate_branch_memory) == 8);

	static_assert(offsetof(MenuInterface, version) == 0 && sizeof(MenuInterface::version) == 4);
	static_assert(offsetof(TaskInterface, version) == 0 && sizeof(TaskInterface::version) == 4);
}
