// The player's registry of XML objects and the trees they own. The XML
// work fills it; until then the player makes none, and the collector and
// the player's reset only call into it when it exists.
#ifndef PLAYER_CORE_XML_REGISTRY_H_
#define PLAYER_CORE_XML_REGISTRY_H_

class CorePlayer;

class XmlRegistry {
 public:
  // Drops the XML objects whose trees are finished; false while the walk
  // is unfinished (the frame ran out of time).
  bool CollectTrees(CorePlayer* player);
  // Releases the entries whose objects the collection did not reach; false
  // while unfinished.
  bool CollectRoots(CorePlayer* player);
  // Every entry goes.
  void Clear();
};

#endif  // PLAYER_CORE_XML_REGISTRY_H_
