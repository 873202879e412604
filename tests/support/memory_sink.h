// An output sink that keeps the JPEG in memory, for tests and fuzz harnesses.
#pragma once

#include <cstddef>
#include <vector>

// Appends size bytes to *static_cast<std::vector<unsigned char>*>(context).
inline bool append_to_memory(void* context, const unsigned char* bytes, size_t size)
{
    auto* memory = static_cast<std::vector<unsigned char>*>(context);
    memory->insert(memory->end(), bytes, bytes + size);
    return true;
}
