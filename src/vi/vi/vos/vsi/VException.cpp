// The last-error registry: reports are accepted and dropped.
#include "vos/VException.h"

#include <new>

namespace _tamsu_vi {

CVErrorInfo* CVException::m_pLastError = nullptr;

// Init allocates only when no object exists yet, so repeated calls keep one; with std::nothrow a
// failed allocation leaves the pointer null instead of throwing.
void CVException::Init() {
    if (m_pLastError == nullptr) m_pLastError = new (std::nothrow) CVErrorInfo;
}

void CVException::Cleanup() {
    delete m_pLastError;
    m_pLastError = nullptr;
}

// Answers null whether or not Init ran, because none of the SetLastError overloads below stores
// anything.
CVErrorInfo* CVException::GetLastError() { return nullptr; }

void CVException::SetLastError(const CVString&, const char*, const char*, unsigned) {}
void CVException::SetLastError(const char*, const char*, const char*, unsigned) {}
void CVException::SetLastError(const CVString&, const CVString&, const CVString&, unsigned) {}
void CVException::SetLastError(const CVErrorInfo&) {}

}  // namespace _tamsu_vi
