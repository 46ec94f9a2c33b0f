// A table from addresses to pointers, for the engine's side tables that must not grow the
// records they describe (a member list's index by its owner record, a body's information
// by its first node). Open addressing in an arena block, deletion by moving later
// entries of a chain back; it goes with the run's blocks, after which the owner resets
// it to {}.
#pragma once

#include <cstddef>

namespace kro {

struct AddressMap {
    struct Slot {
        const void* pKey;  // null: empty
        void* pValue;
    };
    Slot* pSlots = nullptr;
    size_t nCapacity = 0;  // a power of two, or 0
    size_t nCount = 0;
};

// The value kept for pKey, or null.
void* FindAddress(const AddressMap& m, const void* pKey);
// Keeps pValue for pKey (a key not in the table); false when memory for a larger table
// ran out, and then nothing has changed.
bool PutAddress(AddressMap* m, const void* pKey, void* pValue);
// Forgets pKey, if it is there.
void RemoveAddress(AddressMap* m, const void* pKey);

}  // namespace kro
