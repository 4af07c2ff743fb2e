briefing.started = true
