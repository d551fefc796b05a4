// A generic fetch-by-URL channel for the Java side: Java hands it a URL and a
// request id, the channel fetches the URL with a pooled HTTP client (or
// answers from a small cache of earlier answers) and reports the outcome with
// message 540 (wParam 0 answer ready, 1 empty or not held, 2 fetch failed;
// lParam the request id); Java then pulls the bytes with GetReqResult.
// Created through the registry ("tamsu_map_networkchannel_0", interface
// "tamsu_map_networkchannel_interface"); each creation makes a new channel.
#ifndef FRAMEWORK_CORE_VNETWORKCHANNELINTERFACE_H
#define FRAMEWORK_CORE_VNETWORKCHANNELINTERFACE_H

#include "core/VInterface.h"

namespace _tamsu_framework {

#define VI_NETWORKCHANNEL_CLSID "tamsu_map_networkchannel_0"
#define VI_NETWORKCHANNEL_IID "tamsu_map_networkchannel_interface"

// The message that reports a request's outcome.
constexpr unsigned int kNetWorkChannelMsg = 540;

class IVNetWorkChannelInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOINTERFACE; }
    int Release() override { return 0; }
    int AddRef() override { return 0; }
    // Configures the channel's client: gzip, the operator proxy and range
    // mode. Answers 1.
    virtual int NWCStartup(int /*useGzip*/, int /*useOperatorProxy*/, int /*rangeMode*/) { return 0; }
    // Fetches url; its outcome is reported with message 540 and requestId.
    // A new request replaces the one under way.
    virtual int Req(CVString const& /*url*/, int /*requestId*/) { return 0; }
    // A copy of the answer made with VNew (zero-filled first; the caller frees
    // it with VDelete) and its length; 0 while there is no answer.
    virtual int GetReqResult(char*& /*data*/, int& /*len*/) { return 0; }
    // Cancels the request under way.
    virtual void CancelRequest() {}
    virtual ~IVNetWorkChannelInterface() {}
};

class IVNetworkFactory {
public:
    // A new channel for VI_NETWORKCHANNEL_IID; V_E_NOTIMPL for another id, a
    // null out or a failed allocation.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_CORE_VNETWORKCHANNELINTERFACE_H
