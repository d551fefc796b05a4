package videmo.app;

import java.util.concurrent.Callable;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;

/**
 * The application's GL thread: one Java thread that owns the surface, on
 * which every MapRenderer native and every pixel read runs, as the view's
 * renderer thread does on the phone.
 */
final class GlThread {
    private final ExecutorService thread = Executors.newSingleThreadExecutor(r -> {
        Thread t = new Thread(r, "GLThread");
        t.setDaemon(true);
        return t;
    });

    /** Runs task on the GL thread and answers its result; its failure is rethrown here. */
    <T> T call(Callable<T> task) throws Exception {
        Future<T> f = thread.submit(task);
        try {
            return f.get();
        } catch (ExecutionException e) {
            Throwable cause = e.getCause();
            if (cause instanceof Exception) throw (Exception) cause;
            throw e;
        }
    }

    /** Ends the thread once its queued tasks ran. */
    void quit() throws InterruptedException {
        thread.shutdown();
        thread.awaitTermination(10, TimeUnit.SECONDS);
    }
}
