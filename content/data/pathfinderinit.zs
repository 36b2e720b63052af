// void
// Builds the smart path finder's data in slices while the game goes on with the tile path
// finder: one area, one row of tiles or ten shortcut links per slice, each slice followed by a
// pause in game time. The stages must run in this order; SPFDone installs the finished finder.
while (SPFFindAreas_Quant()) Sleep(100);
SPFInitData();
Sleep(100);
SPFInitDirectionData();
Sleep(100);
SPFInitPointToAreaData();
Sleep(100);
SPFInitConnectData();
while (SPFCalcConnectHighRes_Quant()) Sleep(100);
SPFIncreaseConnect();
Sleep(100);
while (SPFIncreaseConnect_Quant()) Sleep(100);
SPFDone();
