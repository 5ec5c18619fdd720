#include "engine/ValuesNotice.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

ValuesNotice::~ValuesNotice()
{
    if (handler != nullptr)
        handler->release();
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
    hostThread = next != nullptr ? std::this_thread::get_id() : std::thread::id();
}

void ValuesNotice::activated (bool valuesUntouched)
{
    if (handler == nullptr || hostThread.load() != std::this_thread::get_id() || told.exchange (true))
        return;
    if (valuesUntouched)
        handler->restartComponent (Steinberg::Vst::kParamValuesChanged);
}
