#include "engine/ValuesNotice.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

ValuesNotice::~ValuesNotice()
{
    cancelPendingUpdate();
    setHandler (nullptr);
}

// The framework's wrapper hands over its IComponentHandler as the FUnknown it derives
// from, so no interface query (which needs the SDK's identifiers linked in) is needed.
void ValuesNotice::setHandler (Steinberg::FUnknown* unknown)
{
    auto* next = static_cast<Steinberg::Vst::IComponentHandler*> (unknown);
    if (next != nullptr)
        next->addRef();
    if (handler != nullptr)
        handler->release();
    handler = next;
    hasHandler = next != nullptr;
    announce();
}

void ValuesNotice::announce()
{
    if (hasHandler)
        triggerAsyncUpdate();
}

void ValuesNotice::handleAsyncUpdate()
{
    if (handler != nullptr)
        handler->restartComponent (Steinberg::Vst::kParamValuesChanged);
}
