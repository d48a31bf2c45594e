// What the layers above the interpreter add to a player's engine context:
// the sound mixer, the list of known URL schemes and the native tables in
// their registration order. Contexts call these from their layer-service
// operations (EngineContext::CreateLayerServices and the others).
#ifndef PLAYER_CORE_ENGINE_SERVICES_H_
#define PLAYER_CORE_ENGINE_SERVICES_H_

class EngineContext;

// Without memory for the scheme list no scheme is known, and without memory
// for the mixer the player plays no sound.
void CreateEngineServices(EngineContext* context);
// Destroys the mixer; the scheme list goes back with the context's heap.
void DestroyEngineServices(EngineContext* context);
void RegisterEngineNatives(EngineContext* context);

#endif  // PLAYER_CORE_ENGINE_SERVICES_H_
