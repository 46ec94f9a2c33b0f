// The address tables of address_map.h.
#include "arena/address_map.h"

#include <cstring>

#include "arena/arena.h"

namespace kro {

namespace {

// The slot of pKey, or the empty slot where it would go. The table has slots.
size_t SlotOf(const AddressMap& m, const void* pKey) {
    const size_t nMask = m.nCapacity - 1;
    size_t i = HashAddress(pKey) & nMask;
    while (m.pSlots[i].pKey && m.pSlots[i].pKey != pKey) i = (i + 1) & nMask;
    return i;
}

}  // namespace

void* FindAddress(const AddressMap& m, const void* pKey) {
    return m.nCapacity ? m.pSlots[SlotOf(m, pKey)].pValue : nullptr;
}

bool PutAddress(AddressMap* m, const void* pKey, void* pValue) {
    if ((m->nCount + 1) * 2 > m->nCapacity) {
        const size_t nNew = m->nCapacity ? m->nCapacity * 2 : 64;
        auto* pNew = static_cast<AddressMap::Slot*>(ArenaAlloc(nNew * sizeof(AddressMap::Slot)));
        if (!pNew) return false;
        std::memset(pNew, 0, nNew * sizeof(AddressMap::Slot));
        const AddressMap old = *m;
        m->pSlots = pNew;
        m->nCapacity = nNew;
        for (size_t i = 0; i < old.nCapacity; i++)
            if (old.pSlots[i].pKey) m->pSlots[SlotOf(*m, old.pSlots[i].pKey)] = old.pSlots[i];
        ArenaFree(old.pSlots);
    }
    m->pSlots[SlotOf(*m, pKey)] = {pKey, pValue};
    m->nCount++;
    return true;
}

void RemoveAddress(AddressMap* m, const void* pKey) {
    if (!m->nCapacity) return;
    const size_t nMask = m->nCapacity - 1;
    size_t i = SlotOf(*m, pKey);
    if (!m->pSlots[i].pKey) return;
    m->pSlots[i] = {nullptr, nullptr};
    m->nCount--;
    // An entry further down the chain moves into the hole when its home slot does not
    // lie between the hole and itself.
    for (size_t j = (i + 1) & nMask; m->pSlots[j].pKey; j = (j + 1) & nMask) {
        const size_t nHome = HashAddress(m->pSlots[j].pKey) & nMask;
        if (((i - nHome) & nMask) < ((j - nHome) & nMask)) {
            m->pSlots[i] = m->pSlots[j];
            m->pSlots[j] = {nullptr, nullptr};
            i = j;
        }
    }
}

}  // namespace kro
