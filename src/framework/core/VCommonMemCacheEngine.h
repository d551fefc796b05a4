// The one common memory cache of the process: keeps the parameter bundle and
// four prebuilt suffix variants (full and short, raw and URL-encoded values),
// rebuilt on the first request after a change, so each URL only copies one
// and formats the time. Any thread may call: one mutex covers the
// parameters, the variants and the changed flag, so a suffix is always built
// from one consistent set of parameters.
#ifndef FRAMEWORK_CORE_VCOMMONMEMCACHEENGINE_H
#define FRAMEWORK_CORE_VCOMMONMEMCACHEENGINE_H

#include <atomic>

#include "core/VCommonMemCacheInterface.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

class CVCommonMemCacheEngine : public IVCommonMemCacheInterface {
public:
    // The process's cache, made (with no reference) on first call; null when
    // memory runs out.
    static CVCommonMemCacheEngine* GetInstance();

    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    // The last Release destroys the cache; the next GetInstance makes a new one.
    int Release() override;
    int AddRef() override;

    void Init(CVBundle& params) override;
    void SetKey(CVString& key, int value) override;
    void SetKey(CVString& key, unsigned long value) override;
    void SetKey(CVString& key, CVString const& value) override;
    void SetKey(CVString& key, unsigned short value) override;
    void SetKey(CVString& key, float value) override;
    void SetKey(CVString& key, double value) override;
    int GetPhoneInfoUrl(CVString& out, int encoded, int shortForm) override;
    int GetSataInfo(CVString& out, int withLocation, CVPoint location) override;

    // out = in with the case of ASCII letters swapped and each digit
    // replaced by its partner five places on in the table "5172806394";
    // other characters stay. Applying it twice gives back in. An empty in
    // leaves out unchanged. Answers 1.
    int CharacterReplace(const CVString& in, CVString& out) const;

    CVCommonMemCacheEngine(const CVCommonMemCacheEngine&) = delete;
    CVCommonMemCacheEngine& operator=(const CVCommonMemCacheEngine&) = delete;

private:
    template <typename T>
    friend T* _tamsu_vi::VNew(int, const char*, int);
    template <typename T>
    friend void _tamsu_vi::VDelete(T*);

    CVCommonMemCacheEngine();
    ~CVCommonMemCacheEngine() override;

    // Rebuilds the four variants from the parameters; caller holds m_mutex.
    void RebuildVariants();
    // Stores one parameter through set and marks the suffix changed.
    template <typename Setter>
    void SetUnderLock(const CVString& key, Setter set);

    // Parameters and what is built from them, under m_mutex.
    CVBundle m_params;
    CVString m_fullRaw;
    CVString m_fullEncoded;
    CVString m_shortRaw;
    CVString m_shortEncoded;
    _tamsu_vi::CVMutex m_mutex;
    int m_bChanged;  // set by Init and SetKey, cleared by a rebuild

    std::atomic<int> m_nRef;  // references handed out
};

// in as code-page-0 bytes, base64-encoded, followed by characters 5 to 14 of
// the bytes' MD5 in lower-case hex. 1, or 0 when it cannot be formed.
int Md5AndBase64Encode(const CVString& in, CVString& out);

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_CORE_VCOMMONMEMCACHEENGINE_H
